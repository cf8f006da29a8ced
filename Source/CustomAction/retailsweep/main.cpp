#include "platform/platform.h"
#include "retailsweep.h"
CA_PROGRAM_ENTRY(RunRetailSweep)
