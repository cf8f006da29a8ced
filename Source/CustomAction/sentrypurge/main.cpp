#include "platform/programentry.h"
#include "sentrypurge.h"
CA_PROGRAM_ENTRY(RunSentryPurge)
