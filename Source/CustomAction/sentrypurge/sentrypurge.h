// sentrypurge: removes the driver's language monitor and its DLL.
#pragma once

#include "platform/platform.h"

// sentrypurge <monitor DLL file name> <monitor name>. Always 0.
int RunSentryPurge(int argc, char** argv);
