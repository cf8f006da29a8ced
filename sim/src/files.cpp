// Files of the simulated machine.
#include "api.h"
#include "persist.h"

namespace sim {

void SaveFiles(const FilesState&, Json& j) { j = Json::object(); }
void LoadFiles(FilesState&, const Json&) {}

}  // namespace sim
