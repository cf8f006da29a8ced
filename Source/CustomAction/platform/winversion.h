// Which pnputil syntax the running Windows takes.
#pragma once

#include "platform/platform.h"

// The first build of Windows 10 whose pnputil has /add-driver and
// /delete-driver: version 1607. Builds 10240 and 10586 (the first two
// releases, and Windows 10 LTSB 2015, common on point-of-sale machines)
// have only the older -i -a and -d, which every later pnputil keeps.
constexpr DWORD kPnputilDriverOptionsBuild = 14393;

// TRUE on Windows 10.0 build 14393 or later, as the program's manifest lets
// it see the version (from 8.1 on, Windows reports itself only to a program
// that declares it); FALSE otherwise, and when the call fails.
BOOL IsWindows10Build14393OrLater();
