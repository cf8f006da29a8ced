#include "platform/programentry.h"
#include "guidepath.h"
CA_PROGRAM_ENTRY(RunGuidePath)
