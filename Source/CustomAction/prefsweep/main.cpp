#include "platform/platform.h"
#include "prefsweep.h"
CA_PROGRAM_ENTRY(RunPrefSweep)
