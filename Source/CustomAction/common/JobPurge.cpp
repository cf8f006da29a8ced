// Job purge of the target queues, shared by the removal and the upgrade.
#include "JobPurge.h"

#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

const int kPurgePasses = 3;

// A queue that cannot be opened or read keeps its jobs for this pass.
void PurgeQueueJobs(const std::string& strPrinterName) {
    // Declared first so that it goes last: the queue is closed, then the
    // record freed.
    CHeapBuffer buffer;

    // The open is not tested on its own: a queue that cannot be opened
    // leaves a null handle, and the reads below fail on it; its error is the
    // one the trace gives.
    CUniquePrinter printer;
    const DWORD dwOpenError = OpenQueue(strPrinterName, printer);
    auto traceUnread = [&] {
        TraceResult(0, dwOpenError ? dwOpenError : GetLastError(), "read queue \"%s\" for its jobs",
                    strPrinterName.c_str());
    };

    DWORD cbNeeded = 0;
    (void)GetPrinterA(printer.Get(), 2, nullptr, 0, &cbNeeded);
    const DWORD cbBuffer = cbNeeded;
    buffer.Reset(HeapAlloc(GetProcessHeap(), 0, cbBuffer));
    if (!buffer) return traceUnread();
    if (!GetPrinterA(printer.Get(), 2, static_cast<LPBYTE>(buffer.Get()), cbBuffer, &cbNeeded)) return traceUnread();
    // Never read a job count from beyond the buffer.
    if (cbBuffer < sizeof(PRINTER_INFO_2A)) return;

    const DWORD cJobs = static_cast<const PRINTER_INFO_2A*>(buffer.Get())->cJobs;
    if (cJobs < 1) return;
    (void)TraceCall(SetPrinterA(printer.Get(), 0, nullptr, PRINTER_CONTROL_PURGE), "purge the %u jobs of queue \"%s\"",
                    static_cast<unsigned>(cJobs), strPrinterName.c_str());
}

}  // namespace

void PurgeTargetJobs(const _PRINTER_INFO* pTargets, int nCount) {
    if (!pTargets || nCount <= 0) return;
    for (int nPass = 0; nPass < kPurgePasses; ++nPass) {
        // A queue that cannot be opened or read is passed over: ending the
        // pass there would leave every queue after it with its jobs, and
        // those jobs would keep the driver in place, only because an
        // unrelated failure came first in the table.
        for (int i = 0; i < nCount; ++i) PurgeQueueJobs(pTargets[i].strPrinterName);
    }
}
