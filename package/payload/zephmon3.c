/* zephmon3.dll - the sample package's language monitor placeholder.
 *
 * The real monitor ships with the vendor's driver; this one only gives the
 * sample package a loadable file of the right shape (an x64 DLL exporting
 * InitializePrintMonitor2) for queuerefresh to copy into the system folder.
 * Every port operation is refused.
 */
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

static BOOL WINAPI OpenPortRefused(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle)
{
    (void)hMonitor; (void)pName; (void)pHandle;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

static VOID WINAPI Shutdown(HANDLE hMonitor)
{
    (void)hMonitor;
}

static MONITOR2 g_Monitor;

__declspec(dllexport) LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pInit, PHANDLE phMonitor)
{
    (void)pInit;
    ZeroMemory(&g_Monitor, sizeof(g_Monitor));
    g_Monitor.cbSize = sizeof(g_Monitor);
    g_Monitor.pfnOpenPort = OpenPortRefused;
    g_Monitor.pfnShutdown = Shutdown;
    if (phMonitor)
        *phMonitor = (HANDLE)&g_Monitor;
    return &g_Monitor;
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance; (void)dwReason; (void)pReserved;
    return TRUE;
}
