// The simulated machine's files calls, as documented.
#pragma once

#include "sim/win32_base.h"
