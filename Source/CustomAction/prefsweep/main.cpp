#include "platform/programentry.h"
#include "prefsweep.h"
CA_PROGRAM_ENTRY(RunPrefSweep)
