// The simulated machine's services calls, as documented.
#pragma once

#include "sim/win32_base.h"
