// The simulated machine's version calls, as documented.
#pragma once

#include "sim/win32_base.h"
