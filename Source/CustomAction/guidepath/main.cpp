#include "platform/platform.h"
#include "guidepath.h"
CA_PROGRAM_ENTRY(RunGuidePath)
