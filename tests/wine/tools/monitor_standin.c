/* Stand-in language monitor for the Wine suite.
 *
 * The spooler accepts AddMonitor only for a DLL in the system folder that
 * exports InitializePrintMonitor2. This one hands back a monitor whose every
 * entry refuses: it exists to be registered and then removed by
 * sentrypurge, never to print.
 */
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

static BOOL WINAPI RefuseOpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle)
{
    (void)hMonitor; (void)pName; (void)pHandle;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

static BOOL WINAPI RefuseClosePort(HANDLE hPort)
{
    (void)hPort;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

static VOID WINAPI ShutdownMonitor(HANDLE hMonitor)
{
    (void)hMonitor;
}

static MONITOR2 g_Monitor;

__declspec(dllexport) LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor)
{
    (void)pMonitorInit;
    ZeroMemory(&g_Monitor, sizeof(g_Monitor));
    g_Monitor.cbSize = sizeof(g_Monitor);
    g_Monitor.pfnOpenPort = RefuseOpenPort;
    g_Monitor.pfnClosePort = RefuseClosePort;
    g_Monitor.pfnShutdown = ShutdownMonitor;
    if (phMonitor)
        *phMonitor = (HANDLE)&g_Monitor;
    return &g_Monitor;
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance; (void)dwReason; (void)pReserved;
    return TRUE;
}
