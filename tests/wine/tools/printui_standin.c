/* Stand-in for printui.dll (Wine's own only logs).
 *
 * Copied over system32\printui.dll, it receives what rundll32 passes to
 * PrintUIEntryW and appends it, one line per call, to the file named by the
 * environment variable CA_PRINTUI_LOG, each line one JSON document
 * {"commandLine": <what it received>} (json.h: every unit kept). It installs nothing. Its 32-bit
 * build, in SysWOW64, writes to the file named by CA_PRINTUI32_LOG instead,
 * so that a run shows which of the two a program's command reached.
 */
#include <windows.h>
#include "json.h"

#ifndef CA_PRINTUI_LOG_VAR
#define CA_PRINTUI_LOG_VAR L"CA_PRINTUI_LOG"
#endif

__declspec(dllexport) void WINAPI PrintUIEntryW(HWND hWnd, HINSTANCE hInstance, LPWSTR pszCmdLine, int nShow)
{
    WCHAR wszLog[MAX_PATH];
    HANDLE hFile;
    DWORD cbWritten;
    (void)hWnd; (void)hInstance; (void)nShow;

    if (!GetEnvironmentVariableW(CA_PRINTUI_LOG_VAR, wszLog, MAX_PATH))
        return;
    hFile = CreateFileW(wszLog, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    g_jsonLen = 0;
    JPutS("{\"commandLine\": ");
    JPutWide(pszCmdLine ? pszCmdLine : L"");
    JPutS("}\n");
    WriteFile(hFile, g_jsonOut, (DWORD)g_jsonLen, &cbWritten, NULL);
    CloseHandle(hFile);
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance; (void)dwReason; (void)pReserved;
    return TRUE;
}
