// Child-process start for the system's tools, and the checks of the text
// placed on their command lines.
#include "platform/childprocess.h"

#include <cstring>
#include <string>

#include "platform/argumentscan.h"
#include "platform/paths.h"
#include "platform/textformat.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

// What a tool documents its exit codes to mean. pnputil answers one of
// these, or else a system error code (its "PnPUtil return values").
struct ExitMeaning {
    LPCSTR pszProgram;
    DWORD dwExitCode;
    LPCSTR pszMeaning;
};
const ExitMeaning kExitMeanings[] = {
    {"pnputil.exe", ERROR_SUCCESS, "done"},
    {"pnputil.exe", ERROR_NO_MORE_ITEMS,
     "no device matched the package, or the devices it matched have a better or newer driver"},
    {"pnputil.exe", ERROR_SUCCESS_REBOOT_REQUIRED, "done, and Windows must restart to finish"},
    {"pnputil.exe", ERROR_SUCCESS_REBOOT_INITIATED, "done, and a restart of Windows is under way"},
};

// Whether the tool's exit codes are the ones documented above and, for any
// other, a system error code (rundll32 documents none of its own).
bool AnswersSystemCodes(LPCSTR pszProgram) { return std::strcmp(pszProgram, "pnputil.exe") == 0; }

LPCSTR DocumentedMeaning(LPCSTR pszProgram, DWORD dwExitCode) {
    for (const auto& meaning : kExitMeanings)
        if (meaning.dwExitCode == dwExitCode && std::strcmp(meaning.pszProgram, pszProgram) == 0)
            return meaning.pszMeaning;
    return nullptr;
}

// A code as the documentation lists it: decimal, or hexadecimal for one
// with bits above the low 16 (the Setup API's 0xE000xxxx).
std::string CodeText(DWORD dwCode) {
    return dwCode <= 0xFFFF ? FormatText("%lu", static_cast<unsigned long>(dwCode))
                            : FormatText("0x%08lX", static_cast<unsigned long>(dwCode));
}

// The system's text for a code, on one line; "no system text" when it has
// none.
std::string SystemText(DWORD dwCode) {
    char szText[256];
    DWORD cch = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwCode, 0, szText,
                               static_cast<DWORD>(sizeof szText), nullptr);
    if (cch >= sizeof szText) cch = 0;   // never read past what the call may fill
    std::string strText(szText, cch);
    for (char& ch : strText)
        if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
    while (!strText.empty() && strText.back() == ' ') strText.pop_back();
    return strText.empty() ? "no system text" : strText;
}

// The line of a tool that ended within the limit, and one for a restart
// its exit code asks for.
void TraceToolExit(LPCSTR pszProgram, DWORD dwExitCode) {
    const std::string strCode = CodeText(dwExitCode);
    if (!AnswersSystemCodes(pszProgram)) {
        Trace("%s ended: exit code %s", pszProgram, strCode.c_str());
        return;
    }
    const LPCSTR pszMeaning = DocumentedMeaning(pszProgram, dwExitCode);
    // Its documented answers are its work done (259: done, with no device
    // to install on); any other leaves the work undone, a warning.
    const bool bDone = pszMeaning != nullptr;
    TraceAs(bDone ? TraceLevel::Stage : TraceLevel::Warning, "%s ended: exit code %s (%s)", pszProgram,
            strCode.c_str(), pszMeaning ? pszMeaning : SystemText(dwExitCode).c_str());
    if (dwExitCode == ERROR_SUCCESS_REBOOT_REQUIRED)
        Trace("restart needed: %s has done its work, and Windows must restart to finish it", pszProgram);
    else if (dwExitCode == ERROR_SUCCESS_REBOOT_INITIATED)
        Trace("restart started: %s has started a restart of Windows to finish its work", pszProgram);
}

// What no text between quotes may hold on any command line: a double quote
// and control characters.
bool IsNeverQuotable(BYTE b) { return b < 0x20 || b == 0x7F || b == '"'; }

}  // namespace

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

ToolOutcome RunSystemTool(const std::string& strSystemFolder, LPCSTR pszProgram, const std::string& strArguments) {
    ToolOutcome outcome;
    if (!pszProgram || strSystemFolder.empty()) return outcome;
    std::string strApplication = strSystemFolder;
    if (!EndsWithBackslash(strApplication.c_str())) strApplication += '\\';   // the root of a drive ends with one
    strApplication += pszProgram;
    // The tool finds itself in its first argument, which must stay one.
    if (!IsQuotableArgument(strApplication.c_str())) {
        Trace("run %s: refused, its path cannot go on a command line", pszProgram);
        return outcome;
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
    if (!TraceCall(bStarted, "run \"%s\" %s", strApplication.c_str(), strArguments.c_str())) return outcome;
    CUniqueKernel process(pi.hProcess);
    CUniqueKernel thread(pi.hThread);

    const DWORD dwWait = WaitForSingleObject(process.Get(), kToolTimeLimitMs);
    if (dwWait == WAIT_OBJECT_0) {
        DWORD dwExitCode = 0;
        if (GetExitCodeProcess(process.Get(), &dwExitCode)) {
            outcome.end = ToolEnd::Exited;
            outcome.dwExitCode = dwExitCode;
            TraceToolExit(pszProgram, dwExitCode);
        } else {
            outcome.end = ToolEnd::ExitUnread;
            TraceResult(0, GetLastError(), "%s ended: read its exit code", pszProgram);
        }
    } else {
        // Out of time, or a wait that failed: either way the program has not
        // seen the tool end, and no tool may outlive the run that started it.
        if (dwWait == WAIT_TIMEOUT)
            TraceAs(TraceLevel::Warning, "%s has not ended after %lu seconds", pszProgram,
                    static_cast<unsigned long>(kToolTimeLimitMs / 1000));
        else
            TraceResult(0, dwWait == WAIT_FAILED ? GetLastError() : dwWait, "wait for %s", pszProgram);
        (void)TraceCall(TerminateProcess(process.Get(), ERROR_TIMEOUT), "end %s", pszProgram);
        outcome.end = ToolEnd::Stopped;
    }
    // The process handle goes first, then the thread's.
    process.Reset();
    thread.Reset();
    return outcome;
}
