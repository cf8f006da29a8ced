// The simulated machine's process calls, as documented.
#pragma once

#include "sim/win32_base.h"
