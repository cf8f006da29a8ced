#include "platform/platform.h"
#include "queuerefresh.h"
CA_PROGRAM_ENTRY(RunQueueRefresh)
