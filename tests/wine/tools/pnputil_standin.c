/* Stand-in for the system's pnputil.exe (Wine has none).
 *
 * Copied to system32\pnputil.exe, it appends the command line exactly as it
 * arrived to the file named by the environment variable CA_PNPUTIL_LOG, one
 * line per run, each line one JSON document {"commandLine": <line>} (json.h:
 * every unit of the line kept), and ends with 0, or with the exit code that the variable
 * CA_PNPUTIL_EXIT holds (decimal, or hexadecimal after 0x: 3010, 259,
 * 0xE000023D), so that a case can have it answer as pnputil does. It never
 * touches the driver store.
 *
 * With CA_PNPUTIL_STORE set in the environment it also keeps the one part
 * of a driver store that the programs read back, the published INF:
 * "/add-driver <inf>" copies the INF into %SystemRoot%\inf as the first free
 * oem<N>.inf from oem90.inf on (once: a copy with the same bytes already
 * there is the package published), "/delete-driver <published inf>" deletes
 * that copy. The package's failure cases use it to see whether a rollback
 * takes a staged package back.
 *
 * Built a second time with CA_STANDIN_LOG_VAR set to another variable, it is
 * the "planted" program: a look-alike of cmd.exe, pnputil or rundll32 (as
 * .com or .exe) placed where a search would find it before the system
 * folder, recording that it ran, and ending with 0.
 */
#include <windows.h>
#include <wchar.h>
#include "json.h"

#ifndef CA_STANDIN_LOG_VAR
#define CA_STANDIN_LOG_VAR L"CA_PNPUTIL_LOG"
#define CA_STANDIN_EXIT_VAR L"CA_PNPUTIL_EXIT"
#define CA_STANDIN_KEEPS_STORE
#endif

#ifdef CA_STANDIN_KEEPS_STORE
/* Whether two files hold the same bytes. */
static BOOL SameBytes(LPCWSTR pszA, LPCWSTR pszB)
{
    BOOL bSame = FALSE;
    HANDLE hA = CreateFileW(pszA, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE hB = CreateFileW(pszB, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hA != INVALID_HANDLE_VALUE && hB != INVALID_HANDLE_VALUE) {
        char a[4096], b[4096];
        DWORD ca, cb;
        for (;;) {
            if (!ReadFile(hA, a, sizeof(a), &ca, NULL) || !ReadFile(hB, b, sizeof(b), &cb, NULL) || ca != cb)
                break;
            if (ca == 0) { bSame = TRUE; break; }
            if (memcmp(a, b, ca) != 0)
                break;
        }
    }
    if (hA != INVALID_HANDLE_VALUE) CloseHandle(hA);
    if (hB != INVALID_HANDLE_VALUE) CloseHandle(hB);
    return bSame;
}

/* The published copy pnputil would make or delete (CA_PNPUTIL_STORE). */
static void KeepStore(void)
{
    WCHAR wszRoot[MAX_PATH], wszPath[MAX_PATH + 32];
    LPWSTR *argv;
    int argc, i, n;
    if (!GetEnvironmentVariableW(L"CA_PNPUTIL_STORE", wszRoot, MAX_PATH) ||
        !GetEnvironmentVariableW(L"SystemRoot", wszRoot, MAX_PATH))
        return;
    argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return;
    for (i = 1; i + 1 < argc; ++i) {
        if (lstrcmpiW(argv[i], L"/add-driver") == 0) {
            for (n = 90; n < 200; ++n) {
                wsprintfW(wszPath, L"%s\\inf\\oem%d.inf", wszRoot, n);
                if (GetFileAttributesW(wszPath) == INVALID_FILE_ATTRIBUTES) {
                    CopyFileW(argv[i + 1], wszPath, TRUE);
                    break;
                }
                if (SameBytes(argv[i + 1], wszPath))
                    break;
            }
        } else if (lstrcmpiW(argv[i], L"/delete-driver") == 0) {
            DeleteFileW(argv[i + 1]);
        }
    }
    LocalFree(argv);
}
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
#ifdef CA_STANDIN_KEEPS_STORE
    KeepStore();
#endif

    if (!GetEnvironmentVariableW(CA_STANDIN_LOG_VAR, wszLog, MAX_PATH))
        return ExitCode();
    hFile = CreateFileW(wszLog, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return ExitCode();
    /* The whole record in one write, so that runs one after another never
     * mix their lines. */
    JPutS("{\"commandLine\": ");
    JPutWide(pszLine);
    JPutS("}\n");
    WriteFile(hFile, g_jsonOut, (DWORD)g_jsonLen, &cbWritten, NULL);
    CloseHandle(hFile);
    return ExitCode();
}
