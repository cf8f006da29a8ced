// Services of the simulated machine.
#include "api.h"
#include "persist.h"

namespace sim {

void SaveServices(const ServicesState&, Json& j) { j = Json::object(); }
void LoadServices(ServicesState&, const Json&) {}

}  // namespace sim
