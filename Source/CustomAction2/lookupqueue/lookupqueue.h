// The installer query library: is the driver family, a printer connection
// of its models or the companion product already on this machine?
#pragma once

#include "platform/platform.h"

extern "C" {
// Custom action: reads PD_NAME, runs the tests of its branch and sets
// PDACCEPTED to "0" when one answers 1, else "1". Traces each step on the
// debugger's channel and writes the decision to the installation's log.
// Always returns 0.
UINT WINAPI CheckPD(MSIHANDLE hInstall);
// 1 when a local printer uses the driver (whole name, ASCII letters folded).
int WINAPI LookupQueueDriverName(LPCWSTR pszDriverName);
// 1 when a recorded printer connection has the model (whole name, ASCII letters folded).
int WINAPI QueryConectionInfo(LPCWSTR pszModel);
// 1 when the companion product's key exists.
int WINAPI IsInstalledVelmoreTLX(void);
}
