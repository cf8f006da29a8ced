// Child-process start for the command lines of the printing tools.
#include "platform/childprocess.h"

#include <cstring>
#include <string>

#include "platform/unique_handle.h"

namespace {

// What no text between quotes may hold on any command line: a double quote
// and control characters.
bool IsNeverQuotable(BYTE b) { return b < 0x20 || b == 0x7F || b == '"'; }

// What cmd.exe would expand even between quotes, on top of that.
bool IsRefusedByte(BYTE b) { return IsNeverQuotable(b) || b == '%' || b == '!'; }

// Walks the text character by character; FALSE at the first byte that
// pfnRefused refuses. nTrailingBackslashes receives how many single-byte
// backslashes end the text.
template <typename Refused>
BOOL ScanArgument(LPCSTR pszText, Refused pfnRefused, size_t& nTrailingBackslashes) {
    nTrailingBackslashes = 0;
    if (!pszText) return TRUE;
    const BYTE* p = reinterpret_cast<const BYTE*>(pszText);
    while (*p) {
        // A double-byte character is passed over whole; a lead byte whose
        // follower is no proper trail byte is not, so that the follower is
        // judged on its own and a quote never hides behind a lead byte.
        if (IsDBCSLeadByte(p[0]) && p[1] != 0 && !pfnRefused(p[1])) {
            p += 2;
            nTrailingBackslashes = 0;
            continue;
        }
        if (pfnRefused(*p)) return FALSE;
        nTrailingBackslashes = *p == '\\' ? nTrailingBackslashes + 1 : 0;
        ++p;
    }
    return TRUE;
}

}  // namespace

BOOL IsSafeQuotedArgument(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    if (!ScanArgument(pszText, IsRefusedByte, nTrailingBackslashes)) return FALSE;
    // A backslash right before the closing quote turns it, for the tool
    // that splits its own command line, into a literal quote: the text
    // after it would leave the quotes.
    return nTrailingBackslashes == 0 ? TRUE : FALSE;
}

BOOL IsQuotableArgument(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    return ScanArgument(pszText, IsNeverQuotable, nTrailingBackslashes);
}

std::string QuoteArgument(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    (void)ScanArgument(pszText, IsNeverQuotable, nTrailingBackslashes);
    std::string strQuoted = "\"";
    if (pszText) strQuoted += pszText;
    // The split reads 2n backslashes before a quote as n of them and the
    // quote as the end of the argument.
    strQuoted.append(nTrailingBackslashes, '\\');
    strQuoted += '"';
    return strQuoted;
}

BOOL RunHiddenCommand(LPCSTR pszCommandLine) { return RunHiddenSystemProgram("cmd.exe", pszCommandLine); }

BOOL RunHiddenSystemProgram(LPCSTR pszProgram, LPCSTR pszCommandLine) {
    if (!pszProgram || !pszCommandLine) return FALSE;

    char szSystemDir[MAX_PATH];
    const UINT cchSystemDir = GetSystemDirectoryA(szSystemDir, MAX_PATH);
    if (cchSystemDir == 0 || cchSystemDir >= MAX_PATH) return FALSE;   // never fall back to a search
    std::string strApplication(szSystemDir, cchSystemDir);
    strApplication += "\\";
    strApplication += pszProgram;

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
    CUniqueKernel process(pi.hProcess);
    CUniqueKernel thread(pi.hThread);
    (void)WaitForSingleObject(process.Get(), INFINITE);
    // The process handle goes first, then the thread's.
    process.Reset();
    thread.Reset();
    return TRUE;
}
