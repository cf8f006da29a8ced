#include "platform/platform.h"
#include "treesweep.h"
CA_PROGRAM_ENTRY(RunTreeSweep)
