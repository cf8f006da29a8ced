/* calaunch: starts one program with a command line given verbatim and
 * reports its full 32-bit exit code.
 *
 * Linux sees only the low 8 bits of a Windows exit code, so the Wine suite
 * starts every product program through this launcher. Everything after the
 * launcher's own name (and the blanks that follow it) is handed to
 * CreateProcessW unchanged. When the environment variable CA_LAUNCH_LINE is
 * set, its text is the command line instead: Wine re-quotes the arguments it
 * is given, so a case that needs exact quotes puts the line there. The last line written to standard output is
 * "@@exit <code>" (decimal), or "@@exit start-failed <error>".
 */
#include <windows.h>
#include <stdio.h>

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

int wmain(void)
{
    static WCHAR wszLine[32768];
    LPWSTR pszChild = SkipFirstToken(GetCommandLineW());
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    DWORD dwCode = 0;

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
        printf("@@exit start-failed %lu\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    if (!GetExitCodeProcess(pi.hProcess, &dwCode)) {
        printf("@@exit query-failed %lu\n", GetLastError());
        return 2;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printf("@@exit %lu\n", dwCode);
    fflush(stdout);
    return 0;
}
