// queuepurge: removes a printer driver with everything that holds on to it.
#pragma once

#include "platform/platform.h"

// queuepurge <driver name> <driver folder> <package INF path>: the jobs and
// queues of every local printer using the driver, the queues' devices, the
// driver, its folder below the spooler's driver directory and its
// driver-store package. Always 0.
int RunQueuePurge(int argc, char** argv);
