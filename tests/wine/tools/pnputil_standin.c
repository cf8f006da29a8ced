/* Stand-in for the system's pnputil.exe (Wine has none).
 *
 * Copied to system32\pnputil.exe, it appends the command line exactly as it
 * arrived to the file named by the environment variable CA_PNPUTIL_LOG, one
 * line per run, and ends with 0, or with the exit code that the variable
 * CA_PNPUTIL_EXIT holds (decimal, or hexadecimal after 0x: 3010, 259,
 * 0xE000023D), so that a case can have it answer as pnputil does. It never
 * touches the driver store.
 *
 * Built a second time with CA_STANDIN_LOG_VAR set to another variable, it is
 * the "planted" program: a look-alike of cmd.exe, pnputil or rundll32 (as
 * .com or .exe) placed where a search would find it before the system
 * folder, recording that it ran, and ending with 0.
 */
#include <windows.h>
#include <wchar.h>

#ifndef CA_STANDIN_LOG_VAR
#define CA_STANDIN_LOG_VAR L"CA_PNPUTIL_LOG"
#define CA_STANDIN_EXIT_VAR L"CA_PNPUTIL_EXIT"
#endif

/* The exit code the case asked for; 0 when it asked for none. */
static int ExitCode(void)
{
#ifdef CA_STANDIN_EXIT_VAR
    WCHAR wszCode[32];
    DWORD cch = GetEnvironmentVariableW(CA_STANDIN_EXIT_VAR, wszCode, 32);
    if (cch == 0 || cch >= 32)
        return 0;
    return (int)wcstoul(wszCode, NULL, 0);
#else
    return 0;
#endif
}

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPWSTR pszCmdLine, int nShow)
{
    WCHAR wszLog[MAX_PATH];
    LPCWSTR pszLine = GetCommandLineW();
    HANDLE hFile;
    DWORD cbWritten;
    (void)hInstance; (void)hPrev; (void)pszCmdLine; (void)nShow;

    if (!GetEnvironmentVariableW(CA_STANDIN_LOG_VAR, wszLog, MAX_PATH))
        return ExitCode();
    hFile = CreateFileW(wszLog, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return ExitCode();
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
    return ExitCode();
}
