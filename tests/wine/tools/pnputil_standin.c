/* Stand-in for the system's pnputil.exe (Wine has none).
 *
 * Copied to system32\pnputil.exe, it appends the command line exactly as it
 * arrived to the file named by the environment variable CA_PNPUTIL_LOG, one
 * line per run, and ends with 0. It never touches the driver store.
 *
 * Built a second time with CA_STANDIN_LOG_VAR set to another variable, it is
 * the "planted" program: a look-alike of cmd.exe, pnputil or rundll32 (as
 * .com or .exe) placed where a search would find it before the system
 * folder, recording that it ran.
 */
#include <windows.h>

#ifndef CA_STANDIN_LOG_VAR
#define CA_STANDIN_LOG_VAR L"CA_PNPUTIL_LOG"
#endif

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPWSTR pszCmdLine, int nShow)
{
    WCHAR wszLog[MAX_PATH];
    LPCWSTR pszLine = GetCommandLineW();
    HANDLE hFile;
    DWORD cbWritten;
    (void)hInstance; (void)hPrev; (void)pszCmdLine; (void)nShow;

    if (!GetEnvironmentVariableW(CA_STANDIN_LOG_VAR, wszLog, MAX_PATH))
        return 0;
    hFile = CreateFileW(wszLog, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return 0;
    {
        /* UTF-8 on disk so that the bash side reads it as text. */
        char szLine[8192];
        int cb = WideCharToMultiByte(CP_UTF8, 0, pszLine, -1, szLine, sizeof(szLine) - 2, NULL, NULL);
        if (cb > 0) {
            szLine[cb - 1] = '\n';
            WriteFile(hFile, szLine, (DWORD)cb, &cbWritten, NULL);
        }
    }
    CloseHandle(hFile);
    return 0;
}
