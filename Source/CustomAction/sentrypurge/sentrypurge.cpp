// sentrypurge: a thin entry around the controller's monitor removal. The
// DLL lives in the real system folder, so the 32-bit emulation's folder
// redirection is off while the controller looks for it and deletes it.
#include "sentrypurge.h"

#include "common/CUninstallCtrl.h"
#include "platform/mbstring.h"
#include "platform/programentry.h"
#include "platform/trace.h"

int RunSentryPurge(int argc, char** argv) {
    TraceStart("sentrypurge", argc, argv);
    if (argc != 3 || !argv) {
        Trace("wants 2 arguments (monitor DLL, monitor name), got %d: nothing done", argc - 1);
        return TraceExit(0);
    }

    CUninstallCtrl ctrl;
    ctrl.m_strMonitorFile = ArgumentOrEmpty(argc, argv, 1);
    ctrl.m_strMonitorName = MbToLower(argv[2]);

    // A 64-bit program has no redirection to turn off, and is told so; the
    // trace says that this is no fault, and SetupAPI's log files it as a
    // stage, not a warning.
    PVOID pOldRedirection = nullptr;
    const BOOL bRedirectionOff = Wow64DisableWow64FsRedirection(&pOldRedirection);
    const DWORD dwRedirectionError = bRedirectionOff ? 0 : GetLastError();
    TraceResultAs(dwRedirectionError == 0 || CA_IS_64BIT_PROGRAM ? TraceLevel::Stage : TraceLevel::Warning,
                  bRedirectionOff, dwRedirectionError, "turn file-system redirection off%s",
                  CA_IS_64BIT_PROGRAM ? " (a 64-bit program has none)" : "");

    (void)ctrl.RemoveMonitor();

    if (bRedirectionOff) (void)Wow64RevertWow64FsRedirection(pOldRedirection);
    return TraceExit(0);
}
