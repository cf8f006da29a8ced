/* The C floor: a windowless program doing a small job of the deliverables'
   kind (an environment variable, a registry key, a path built from them) in
   plain C, with the deliverables' compile and link flags. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevious, LPSTR pszCommandLine, int nShow) {
    char szRoot[MAX_PATH], szPath[MAX_PATH + 32];
    HKEY hKey;
    DWORD cch;
    (void)hInstance; (void)hPrevious; (void)pszCommandLine; (void)nShow;
    cch = GetEnvironmentVariableA("SystemRoot", szRoot, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return 1;
    lstrcpyA(szPath, szRoot);
    lstrcatA(szPath, "\\inf");
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &hKey) != ERROR_SUCCESS) return 2;
    RegCloseKey(hKey);
    return GetFileAttributesA(szPath) == INVALID_FILE_ATTRIBUTES ? 3 : 0;
}
