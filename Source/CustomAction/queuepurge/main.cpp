#include "platform/programentry.h"
#include "queuepurge.h"
CA_PROGRAM_ENTRY(RunQueuePurge)
