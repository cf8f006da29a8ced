// Child-process start for the cmd.exe command lines of the printing tools.
#include "platform/childprocess.h"

#include <cstring>
#include <string>

namespace {

bool IsRefusedByte(BYTE b) {
    return b < 0x20 || b == 0x7F || b == '"' || b == '%' || b == '!';
}

}  // namespace

BOOL IsSafeQuotedArgument(LPCSTR pszText) {
    if (!pszText) return TRUE;
    const BYTE* p = reinterpret_cast<const BYTE*>(pszText);
    bool bEndsWithBackslash = false;
    while (*p) {
        // A double-byte character is passed over whole; a lead byte whose
        // follower is no proper trail byte is not, so that the follower is
        // judged on its own and a quote never hides behind a lead byte.
        if (IsDBCSLeadByte(p[0]) && p[1] != 0 && !IsRefusedByte(p[1])) {
            p += 2;
            bEndsWithBackslash = false;
            continue;
        }
        if (IsRefusedByte(*p)) return FALSE;
        bEndsWithBackslash = *p == '\\';
        ++p;
    }
    // A backslash right before the closing quote turns it, for the tool
    // that splits its own command line, into a literal quote: the text
    // after it would leave the quotes.
    return bEndsWithBackslash ? FALSE : TRUE;
}

BOOL RunHiddenCommand(LPCSTR pszCommandLine) {
    if (!pszCommandLine) return FALSE;

    char szSystemDir[MAX_PATH];
    const UINT cchSystemDir = GetSystemDirectoryA(szSystemDir, MAX_PATH);
    if (cchSystemDir == 0 || cchSystemDir >= MAX_PATH) return FALSE;   // never fall back to a search
    std::string strApplication(szSystemDir, cchSystemDir);
    strApplication += "\\cmd.exe";

    // CreateProcess may write into the command line; it gets its own copy.
    std::string strCommandLine(pszCommandLine);

    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);

    if (!CreateProcessA(strApplication.c_str(), &strCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return FALSE;
    (void)WaitForSingleObject(pi.hProcess, INFINITE);
    (void)CloseHandle(pi.hProcess);
    (void)CloseHandle(pi.hThread);
    return TRUE;
}
