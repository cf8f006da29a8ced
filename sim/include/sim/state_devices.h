// Devices state of the simulated machine.
#pragma once

#include "sim/win32_base.h"

namespace sim {

struct DevicesState {
};

}  // namespace sim
