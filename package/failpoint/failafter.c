/* failafter.exe - the failing step of the test-only variant of the package.
 *
 * The variant (package/build.sh with FAIL_AFTER=<action>) runs it as one
 * more deferred action right after the action it names, when the property
 * FAILAFTER names that action too. It says on the debugger's channel where
 * it fails and ends with ERROR_INSTALL_FAILURE, so that the installer
 * stops there and rolls back what its script has done so far: how a
 * failure at that point leaves the machine is what the Wine suite checks.
 * It never ships.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR pszCmdLine, int nShow)
{
    char szLine[512];
    (void)hInstance; (void)hPrev; (void)nShow;
    wsprintfA(szLine, "failafter: failing the installation after %.400s", pszCmdLine ? pszCmdLine : "");
    OutputDebugStringA(szLine);
    return ERROR_INSTALL_FAILURE;
}
