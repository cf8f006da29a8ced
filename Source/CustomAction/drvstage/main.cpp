#include "platform/platform.h"
#include "drvstage.h"
CA_PROGRAM_ENTRY(RunDrvStage)
