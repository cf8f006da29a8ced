// queuerefresh: one pass. The printers of the driver lose their queued
// jobs, the driver is reinstalled from the copy of the package INF that the
// driver store published, the language-monitor host DLL is replaced while
// the spooler is stopped, and two models get their print speed remapped.
#include "queuerefresh.h"

#include <memory>
#include <string>

#include "CUpgradeCtrl.h"
#include "common/CSpoolerCtrl.h"
#include "common/JobPurge.h"
#include "common/PublishedInf.h"
#include "platform/childprocess.h"
#include "platform/environment.h"
#include "platform/retry.h"
#include "platform/textformat.h"
#include "platform/trace.h"

namespace {

const int kCollectAttempts = 3;

// rundll32's arguments: printui.dll named by its full path in the system
// folder (the first %s), then PrintUIEntry's options, the driver's
// environment after /h.
const char kReinstallFormat[] = "%s\\printui.dll,PrintUIEntry /ia /K /h \"%s\" /v 3 /m \"%s\" /f \"%s\" /q";
const char kMonitorDllBelowRoot[] = "\\System32\\zephmon3.dll";

// Reinstalls the driver from the published INF; true when the command was
// started and ended within the time limit, whatever its exit code (printui
// documents none); one that ran out of time was ended, and counts as never
// started. The DLL's path goes unquoted before the comma that rundll32
// splits at, and printui.dll reads its options its own way: a system folder
// with a blank or a comma, or text that could leave the quotes of an
// option, starts nothing.
bool ReinstallDriver(const CUpgradeCtrl& upgrade, const std::string& strPublishedInf) {
    // Under WOW64 the system folder's name reaches SysWOW64: the 32-bit
    // rundll32 and printui.dll, as this 32-bit program's own calls do.
    const char* pszDriverName = upgrade.m_strDriverName.c_str();
    const char* pszInf = strPublishedInf.c_str();
    return RunSystemTool(
               ToolCommand{"rundll32.exe", "reinstall: ", ArgumentForm::AsIs, {pszDriverName, pszInf},
                           "reinstall: the driver name or the INF path cannot go on printui's command line: "
                           "nothing started"},
               [&](const std::string& strSystemFolder) {
                   if (strSystemFolder.find_first_of(" ,") != std::string::npos) {
                       Trace("reinstall: the system folder \"%s\" holds a blank or a comma: nothing started",
                             strSystemFolder.c_str());
                       return std::string();
                   }
                   return FormatText(kReinstallFormat, strSystemFolder.c_str(), upgrade.DriverEnvironment(),
                                     pszDriverName, pszInf);
               })
        .Ended();
}

// Steps that need target printers: purge, reinstall, monitor DLL copy.
void RefreshTargets(CUpgradeCtrl& upgrade, CSpoolerCtrl& spooler, const std::string& strPackageInf,
                    const std::string& strMonitorDll) {
    PurgeTargetJobs(upgrade.m_TargetPrinters.data(), upgrade.m_nTargetCount);

    std::string strSystemRoot;
    if (!ReadSystemRoot(strSystemRoot, "")) return;

    std::string strPublishedInf;
    const InfSearchResult search = FindPublishedInf(strSystemRoot.c_str(), strPackageInf.c_str(), strPublishedInf);
    switch (search) {
    case InfSearchResult::NoCandidates:
        Trace("no published INF (oem*.inf) in \"%s\\inf\": the driver stays as it is", strSystemRoot.c_str());
        return;
    case InfSearchResult::NoMatch:
        Trace("no published INF has the bytes of \"%s\": no reinstall", strPackageInf.c_str());
        break;
    case InfSearchResult::Match:
        Trace("\"%s\" is published as \"%s\"", strPackageInf.c_str(), strPublishedInf.c_str());
        break;
    }

    if (search == InfSearchResult::Match && ReinstallDriver(upgrade, strPublishedInf)) (void)spooler.SpoolerRestart();

    // The spooler holds the monitor DLL while it runs.
    (void)spooler.SpoolerStopPasses();
    const std::string strDestination = strSystemRoot + kMonitorDllBelowRoot;
    (void)TraceCall(CopyFileA(strMonitorDll.c_str(), strDestination.c_str(), FALSE), "copy \"%s\" to \"%s\"",
                    strMonitorDll.c_str(), strDestination.c_str());
    (void)spooler.SpoolerStartPasses();
}

}  // namespace

int RunQueueRefresh(int argc, char** argv) {
    TraceStart("queuerefresh", argc, argv);
    if (argc != 4 || !argv || !argv[1] || !argv[2] || !argv[3]) {
        Trace("wants 3 arguments (driver name, package INF, monitor DLL), got %d: nothing done", argc - 1);
        return TraceExit(0);
    }
    const std::string strDriverName(argv[1]);
    const std::string strPackageInf(argv[2]);
    const std::string strMonitorDll(argv[3]);

    // Declared in this order so that the spooler controller goes first.
    std::unique_ptr<CUpgradeCtrl> upgrade(new CUpgradeCtrl);
    std::unique_ptr<CSpoolerCtrl> spooler(new CSpoolerCtrl);

    upgrade->m_strDriverName = strDriverName;
    const int nCollected =
        CallUntilNonZero([&upgrade] { return upgrade->CollectTargetPrinters(); }, kCollectAttempts);
    TraceResult(nCollected, nCollected ? 0 : upgrade->m_PrinterCtrl.m_dwLastError,
                "printers using the driver: %d of %zu local printers", upgrade->m_nTargetCount,
                upgrade->m_PrinterCtrl.m_PrinterList.size());

    if (upgrade->m_nTargetCount > 0) RefreshTargets(*upgrade, *spooler, strPackageInf, strMonitorDll);

    upgrade->ConvertPrintSpeed();

    spooler.reset();
    upgrade.reset();
    return TraceExit(1);
}
