// Process of the simulated machine.
#include "api.h"
#include "persist.h"

namespace sim {

void SaveProcess(const ProcessState&, Json& j) { j = Json::object(); }
void LoadProcess(ProcessState&, const Json&) {}

}  // namespace sim
