#include "platform/programentry.h"
#include "treesweep.h"
CA_PROGRAM_ENTRY(RunTreeSweep)
