// Devices of the simulated machine.
#include "api.h"
#include "persist.h"

namespace sim {

void SaveDevices(const DevicesState&, Json& j) { j = Json::object(); }
void LoadDevices(DevicesState&, const Json&) {}

}  // namespace sim
