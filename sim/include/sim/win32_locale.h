// The simulated machine's locale calls, as documented.
#pragma once

#include "sim/win32_base.h"
