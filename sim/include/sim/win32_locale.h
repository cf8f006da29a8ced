// The simulated machine's locale calls, as documented.
#pragma once

#include "sim/win32_base.h"

// CompareStringOrdinal's answers; 0 is a failure.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

extern "C" {
// The locale identifier of the user the program runs as (language and sort).
LCID WINAPI GetUserDefaultLCID(void);

// Two UTF-16 strings unit by unit, as the file system compares names
// (a count of -1: up to the terminating zero). bIgnoreCase folds letters
// as the machine folds the names it keeps (sim/names.h).
int WINAPI CompareStringOrdinal(const WCHAR* lpString1, int cchCount1, const WCHAR* lpString2, int cchCount2,
                                BOOL bIgnoreCase);
}
