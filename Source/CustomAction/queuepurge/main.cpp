#include "platform/platform.h"
#include "queuepurge.h"
CA_PROGRAM_ENTRY(RunQueuePurge)
