// Deletion at the next restart; see restartdelete.h.
#include "platform/restartdelete.h"

#include "platform/trace.h"

bool IsDeletionHeld(DWORD dwError) { return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_ACCESS_DENIED; }

BOOL DeleteAtNextRestart(const char* pszPath, const char* pszWhat) {
    const BOOL bMarked = MoveFileExA(pszPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    TraceResultAs(bMarked ? TraceLevel::Warning : TraceLevel::Error, bMarked, bMarked ? 0 : GetLastError(),
                  "mark %s \"%s\" for deletion at the next restart", pszWhat, pszPath);
    return bMarked;
}
