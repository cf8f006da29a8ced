// Which pnputil syntax the running Windows takes.
#pragma once

#include "platform/platform.h"

// TRUE on Windows 10.0 or later, as the program's manifest lets it see the
// version (from 8.1 on, Windows reports itself only to a program that
// declares it); FALSE otherwise, and when the call fails.
BOOL IsWindows10OrLater();
