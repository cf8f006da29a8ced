// queuepurge: one pass, stage after stage. No stage's outcome stops the
// sequence; the spooler is restarted before the work and around the
// deletions so that it lets go of the driver's files. Each stage leaves a
// line in the trace (platform/trace.h).
#include "queuepurge.h"

#include <string>

#include "common/CSpoolerCtrl.h"
#include "common/CUninstallCtrl.h"
#include "DriverStorePackage.h"
#include "common/JobPurge.h"
#include "PrintQueueDevice.h"
#include "platform/mbstring.h"
#include "platform/programentry.h"
#include "platform/retry.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

const int kDeletionPasses = 3;

// Deletes the queue; it goes once its last handle is closed.
void DeleteQueue(const std::string& strPrinterName) {
    CUniquePrinter printer;
    const DWORD dwOpenError = OpenQueue(strPrinterName, printer);
    if (dwOpenError != 0) {
        TraceResult(0, dwOpenError, "open queue \"%s\" to delete it", strPrinterName.c_str());
        return;
    }
    (void)TraceCall(DeletePrinter(printer.Get()), "delete queue \"%s\"", strPrinterName.c_str());
}

// Each queue, then at once its device. Another pass follows only while the
// device of the last queue could not be removed.
void DeleteQueuesAndDevices(const CUninstallCtrl& ctrl) {
    if (ctrl.m_nTargetCount < 1) return;
    for (int nPass = 0; nPass < kDeletionPasses; ++nPass) {
        int nLastRemoved = 0;
        for (int i = 0; i < ctrl.m_nTargetCount; ++i) {
            const std::string& strPrinterName = ctrl.m_TargetPrinters[i].strPrinterName;
            DeleteQueue(strPrinterName);
            nLastRemoved = RemovePrintQueueDevice(strPrinterName.c_str());
        }
        if (nLastRemoved != 0) break;
    }
}

}  // namespace

int RunQueuePurge(int argc, char** argv) {
    TraceStart("queuepurge", argc, argv);
    if (argc != 4 || !argv) {
        Trace("wants 3 arguments (driver name, driver folder, package INF), got %d: nothing done", argc - 1);
        return TraceExit(0);
    }

    CSpoolerCtrl spooler;
    CUninstallCtrl ctrl;
    ctrl.m_strDriverName = ArgumentOrEmpty(argc, argv, 1);
    ctrl.m_strDriverFolder = MbToLower(ArgumentOrEmpty(argc, argv, 2));
    const char* pszInfPath = ArgumentOrEmpty(argc, argv, 3);

    (void)spooler.SpoolerRestart();

    const int nCollected = CallUntilNonZero([&] { return ctrl.CollectTargetPrinters(); });
    TraceResult(nCollected, nCollected ? 0 : ctrl.m_PrinterCtrl.m_dwLastError,
                "printers using the driver: %d of %zu local printers", ctrl.m_nTargetCount,
                ctrl.m_PrinterCtrl.m_PrinterList.size());

    if (ctrl.m_nTargetCount >= 1) PurgeTargetJobs(&ctrl.m_TargetPrinters[0], ctrl.m_nTargetCount);

    DeleteQueuesAndDevices(ctrl);

    (void)spooler.SpoolerRestart();

    std::string strEnvironment = ctrl.DriverEnvironment();
    std::string strDriverName = ctrl.m_strDriverName;   // the spooler takes writable strings
    const BOOL bDriverDeleted = CallUntilNonZero([&] {
        return DeletePrinterDriverExA(nullptr, &strEnvironment[0], &strDriverName[0], DPD_DELETE_UNUSED_FILES, 0);
    });
    (void)TraceCall(bDriverDeleted, "delete driver \"%s\" (%s)", ctrl.m_strDriverName.c_str(), strEnvironment.c_str());

    (void)ctrl.DeleteDriverFiles();

    (void)spooler.SpoolerRestart();

    (void)RemoveDriverStorePackage(pszInfPath);
    return TraceExit(0);
}
