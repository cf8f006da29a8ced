// Child-process start for the system's tools, and the checks of the text
// placed on their command lines.
#include "platform/childprocess.h"

#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

// What no text between quotes may hold on any command line: a double quote
// and control characters.
bool IsNeverQuotable(BYTE b) { return b < 0x20 || b == 0x7F || b == '"'; }

// Walks the text character by character; FALSE at the first byte that is
// never quotable. nTrailingBackslashes receives how many single-byte
// backslashes end the text.
BOOL ScanArgument(LPCSTR pszText, size_t& nTrailingBackslashes) {
    nTrailingBackslashes = 0;
    if (!pszText) return TRUE;
    const BYTE* p = reinterpret_cast<const BYTE*>(pszText);
    while (*p) {
        // A double-byte character is passed over whole; a lead byte whose
        // follower is no proper trail byte is not, so that the follower is
        // judged on its own and a quote never hides behind a lead byte.
        if (IsDBCSLeadByte(p[0]) && p[1] != 0 && !IsNeverQuotable(p[1])) {
            p += 2;
            nTrailingBackslashes = 0;
            continue;
        }
        // A lead byte at the very end would stand before the closing quote,
        // which a reading that pairs bytes takes for its trail byte.
        if (IsDBCSLeadByte(p[0]) && p[1] == 0) return FALSE;
        if (IsNeverQuotable(*p)) return FALSE;
        nTrailingBackslashes = *p == '\\' ? nTrailingBackslashes + 1 : 0;
        ++p;
    }
    return TRUE;
}

}  // namespace

BOOL ReadSystemFolder(std::string& strFolder) {
    char szSystemDir[MAX_PATH];
    const UINT cchSystemDir = GetSystemDirectoryA(szSystemDir, MAX_PATH);
    if (cchSystemDir == 0 || cchSystemDir >= MAX_PATH) return FALSE;
    strFolder.assign(szSystemDir, cchSystemDir);
    return TRUE;
}

BOOL IsQuotableArgument(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    return ScanArgument(pszText, nTrailingBackslashes);
}

BOOL IsQuotableAsIs(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    if (!ScanArgument(pszText, nTrailingBackslashes)) return FALSE;
    return nTrailingBackslashes == 0 ? TRUE : FALSE;
}

std::string QuoteArgument(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    (void)ScanArgument(pszText, nTrailingBackslashes);
    std::string strQuoted = "\"";
    if (pszText) strQuoted += pszText;
    // The split reads 2n backslashes before a quote as n of them and the
    // quote as the end of the argument.
    strQuoted.append(nTrailingBackslashes, '\\');
    strQuoted += '"';
    return strQuoted;
}

BOOL RunSystemTool(const std::string& strSystemFolder, LPCSTR pszProgram, const std::string& strArguments) {
    if (!pszProgram || strSystemFolder.empty()) return FALSE;
    std::string strApplication = strSystemFolder;
    if (!EndsWithBackslash(strApplication.c_str())) strApplication += '\\';   // the root of a drive ends with one
    strApplication += pszProgram;
    // The tool finds itself in its first argument, which must stay one.
    if (!IsQuotableArgument(strApplication.c_str())) {
        Trace("run %s: refused, its path cannot go on a command line", pszProgram);
        return FALSE;
    }

    // CreateProcess may write into the command line; it gets its own copy.
    std::string strCommandLine = "\"" + strApplication + "\" " + strArguments;

    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);

    const BOOL bStarted = CreateProcessA(strApplication.c_str(), &strCommandLine[0], nullptr, nullptr, FALSE,
                                         CREATE_NO_WINDOW, nullptr, strSystemFolder.c_str(), &si, &pi);
    // The command line as built: the tool may have written into its copy.
    TraceResult(bStarted, bStarted ? 0 : GetLastError(), "run \"%s\" %s", strApplication.c_str(),
                strArguments.c_str());
    if (!bStarted) return FALSE;
    CUniqueKernel process(pi.hProcess);
    CUniqueKernel thread(pi.hThread);
    (void)WaitForSingleObject(process.Get(), INFINITE);
    // The process handle goes first, then the thread's.
    process.Reset();
    thread.Reset();
    return TRUE;
}
