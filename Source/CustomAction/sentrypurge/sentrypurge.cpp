// sentrypurge: a thin entry around the controller's monitor removal. The
// DLL lives in the real system folder, so the 32-bit emulation's folder
// redirection is off while the controller looks for it and deletes it.
#include "sentrypurge.h"

#include "common/CUninstallCtrl.h"
#include "platform/mbstring.h"

int RunSentryPurge(int argc, char** argv) {
    if (argc != 3 || !argv) return 0;

    CUninstallCtrl ctrl;
    ctrl.m_strMonitorFile = argv[1] ? argv[1] : "";
    ctrl.m_strMonitorName = MbToLower(argv[2]);

    PVOID pOldRedirection = nullptr;
    const BOOL bRedirectionOff = Wow64DisableWow64FsRedirection(&pOldRedirection);

    (void)ctrl.RemoveMonitor();

    if (bRedirectionOff) (void)Wow64RevertWow64FsRedirection(pOldRedirection);
    return 0;
}
