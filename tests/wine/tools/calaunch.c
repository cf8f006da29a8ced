/* calaunch: starts one program with a command line given verbatim and
 * reports its full 32-bit exit code.
 *
 * Linux sees only the low 8 bits of a Windows exit code, so the Wine suite
 * starts every product program through this launcher. Everything after the
 * launcher's own name (and the blanks that follow it) is handed to
 * CreateProcessW unchanged. When the environment variable CA_LAUNCH_LINE is
 * set, its text is the command line instead: Wine re-quotes the arguments it
 * is given, so a case that needs exact quotes puts the line there.
 *
 * The report is one JSON document in the file CA_LAUNCH_REPORT names, apart
 * from the program's own output (which the launcher's standard output
 * carries, as the program inherits it): {"exit": <code>} (decimal), or
 * {"startFailed": <error>} when CreateProcessW refused the line, or
 * {"queryFailed": <error>} when the exit code could not be read. Neither
 * variable reaches the program. Without CA_LAUNCH_REPORT, or when the report
 * cannot be written, the launcher says so on standard error and ends with 3.
 */
#include <windows.h>
#include <stdio.h>
#include "json.h"

/* Returns the text after the first token of a command line, skipping the
 * single blank run that separates it. The first token follows the rules the
 * runtime uses for argv[0]: quoted, or up to the first blank. */
static LPWSTR SkipFirstToken(LPWSTR pszLine)
{
    LPWSTR p = pszLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

/* Writes the report, in one piece, to the file CA_LAUNCH_REPORT named. */
static int Report(const WCHAR* pszReport, const char* pszKey, DWORD dwValue)
{
    HANDLE h;
    DWORD cbWritten = 0;
    BOOL bOk;
    JPutF("{\"%s\": %lu}\n", pszKey, dwValue);
    h = CreateFileW(pszReport, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "calaunch: cannot write the report, error %lu\n", GetLastError());
        return 3;
    }
    bOk = WriteFile(h, g_jsonOut, (DWORD)g_jsonLen, &cbWritten, NULL) && cbWritten == (DWORD)g_jsonLen;
    if (!CloseHandle(h) || !bOk) {
        fprintf(stderr, "calaunch: cannot write the report, error %lu\n", GetLastError());
        return 3;
    }
    return 0;
}

int wmain(void)
{
    static WCHAR wszLine[32768];
    static WCHAR wszReport[MAX_PATH];
    LPWSTR pszChild = SkipFirstToken(GetCommandLineW());
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    DWORD dwCode = 0, cch;
    int rc;

    cch = GetEnvironmentVariableW(L"CA_LAUNCH_REPORT", wszReport, ARRAYSIZE(wszReport));
    if (cch == 0 || cch >= ARRAYSIZE(wszReport)) {
        fprintf(stderr, "calaunch: CA_LAUNCH_REPORT names no file for the report\n");
        return 3;
    }
    SetEnvironmentVariableW(L"CA_LAUNCH_REPORT", NULL);
    if (GetEnvironmentVariableW(L"CA_LAUNCH_LINE", wszLine, ARRAYSIZE(wszLine)) > 0) {
        pszChild = wszLine;
        /* the child must not inherit it */
        SetEnvironmentVariableW(L"CA_LAUNCH_LINE", NULL);
    }
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    ZeroMemory(&pi, sizeof(pi));
    fflush(stdout);
    if (!CreateProcessW(NULL, pszChild, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        rc = Report(wszReport, "startFailed", GetLastError());
        return rc ? rc : 2;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    if (!GetExitCodeProcess(pi.hProcess, &dwCode)) {
        rc = Report(wszReport, "queryFailed", GetLastError());
        return rc ? rc : 2;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return Report(wszReport, "exit", dwCode);
}
