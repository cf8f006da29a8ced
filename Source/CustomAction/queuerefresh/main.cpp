#include "platform/programentry.h"
#include "queuerefresh.h"
CA_PROGRAM_ENTRY(RunQueueRefresh)
