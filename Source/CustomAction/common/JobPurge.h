// The job purge that runs before a driver's queues are deleted or its
// driver is reinstalled: every job of every target queue goes, so that no
// job holds the driver's files.
#pragma once

#include "CPrinterCtrl.h"

// Three passes over the first nCount entries of pTargets, in table order.
// For each queue: open it with full access, read its level-2 record (size
// query, then the read) and, when it reports one or more jobs, purge them.
// A queue that cannot be opened, a buffer that cannot be allocated or a
// record that cannot be read is passed over, and the pass goes on with the
// next queue. All three passes always run. Each purge, and each queue that
// could not be read, goes to the run's trace.
void PurgeTargetJobs(const _PRINTER_INFO* pTargets, int nCount);
