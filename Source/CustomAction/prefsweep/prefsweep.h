// prefsweep: removes a registry key together with every key below it.
#pragma once

#include "platform/platform.h"

// prefsweep root parent-path [name]; 0 or the code of the first failing call.
int RunPrefSweep(int argc, char** argv);

// Removes the subkey `pszName` of `hParent` with its whole subtree, depth
// first. 0 when it is gone, else the code of the first failing call;
// ERROR_BADKEY for a missing or empty name.
LONG DeleteKeyTree(HKEY hParent, const char* pszName);
