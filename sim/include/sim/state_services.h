// Services state of the simulated machine.
#pragma once

#include "sim/win32_base.h"

namespace sim {

struct ServicesState {
};

}  // namespace sim
