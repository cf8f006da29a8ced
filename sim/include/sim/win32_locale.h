// The simulated machine's locale calls, as documented.
#pragma once

#include "sim/win32_base.h"

extern "C" {
// The locale identifier of the user the program runs as (language and sort).
LCID WINAPI GetUserDefaultLCID(void);
}
