// The driver package's entry in the driver store, found through the copy of
// its INF file that Windows published as "oem<n>.inf".
#pragma once

#include "platform/platform.h"

// Deletes the driver-store package whose published INF holds exactly the
// bytes of pszInfPath, with pnputil run hidden through cmd.exe (the syntax
// of Windows 10 and later, or the older one), and waits for it. Nothing is
// started when no published INF matches or when the path would not stay
// literal on cmd.exe's command line. Always 1.
int RemoveDriverStorePackage(const char* pszInfPath);
