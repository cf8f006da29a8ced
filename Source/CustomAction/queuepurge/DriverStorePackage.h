// The driver package's entry in the driver store, found through the copy of
// its INF file that Windows published as "oem<n>.inf".
#pragma once

#include "platform/platform.h"

// Deletes the driver-store package whose published INF holds exactly the
// bytes of pszInfPath, with the system folder's pnputil run hidden (the
// syntax of Windows 10 and later, or the older one), and waits for it.
// Nothing is started when no published INF matches or when the path could
// not go on the command line as one argument. Always 1.
int RemoveDriverStorePackage(const char* pszInfPath);
