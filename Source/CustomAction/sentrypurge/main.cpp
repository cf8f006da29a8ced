#include "platform/platform.h"
#include "sentrypurge.h"
CA_PROGRAM_ENTRY(RunSentryPurge)
