// The simulated machine's devices calls, as documented.
#pragma once

#include "sim/win32_base.h"
