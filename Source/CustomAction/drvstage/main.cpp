#include "platform/programentry.h"
#include "drvstage.h"
CA_PROGRAM_ENTRY(RunDrvStage)
