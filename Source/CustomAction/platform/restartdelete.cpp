// Deletion at the next restart; see restartdelete.h.
#include "platform/restartdelete.h"

#include "platform/trace.h"

bool IsDeletionHeld(DWORD dwError) { return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_ACCESS_DENIED; }

namespace {

// A mark made is a warning (the job ends at the restart), one refused an
// error (the file stays).
BOOL TraceMark(BOOL bMarked, DWORD dwError, const char* pszWhat, const char* pszShownPath) {
    TraceResultAs(bMarked ? TraceLevel::Warning : TraceLevel::Error, bMarked, dwError,
                  "mark %s \"%s\" for deletion at the next restart", pszWhat, pszShownPath);
    return bMarked;
}

}  // namespace

BOOL DeleteAtNextRestart(const char* pszPath, const char* pszWhat) {
    const BOOL bMarked = MoveFileExA(pszPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return TraceMark(bMarked, bMarked ? 0 : GetLastError(), pszWhat, pszPath);
}

BOOL DeleteAtNextRestart(const WideString& strPath, const char* pszWhat) {
    const BOOL bMarked = MoveFileExW(strPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    const DWORD dwError = bMarked ? 0 : GetLastError();
    return TraceMark(bMarked, dwError, pszWhat, NarrowForTrace(strPath).c_str());
}
