#include "platform/programentry.h"
#include "retailsweep.h"
CA_PROGRAM_ENTRY(RunRetailSweep)
