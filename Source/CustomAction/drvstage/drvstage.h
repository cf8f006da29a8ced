// drvstage: has pnputil add the driver package to the driver store and
// install it, in the syntax of the running Windows.
#pragma once

#include "platform/platform.h"

// drvstage inf-path; always 1.
int RunDrvStage(int argc, char** argv);
