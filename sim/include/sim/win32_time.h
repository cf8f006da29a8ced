// The simulated machine's time calls, as documented.
#pragma once

#include "sim/win32_base.h"
