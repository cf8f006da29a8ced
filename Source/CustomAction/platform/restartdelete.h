// A file the job must delete but the system will not let go of now: a
// reader that does not share deletion holds it (ERROR_SHARING_VIOLATION),
// or the system refuses it while it runs or is marked read-only
// (ERROR_ACCESS_DENIED). The system deletes it at the next restart, before
// anything can hold it, when it is marked so (MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT, which only an administrator or the system
// may ask for; the mark is kept in the Session Manager's
// PendingFileRenameOperations).
//
// Only for a file in a folder only administrators can write (the system
// folder, below the spooler's driver directory): elsewhere a standard user
// could put another file, or a link, at the path before the restart, and
// the system would delete that one.
#pragma once

#include "platform/platform.h"
#include "platform/widestring.h"

// Whether a deletion that failed with this error is one the next restart
// can make: the file is there, held or refused.
bool IsDeletionHeld(DWORD dwError);

// Marks the file for deletion at the next restart and traces it (as a
// warning: the job ends at the restart; as an error when the mark cannot be
// made, which leaves the file). pszWhat names it in the line ("monitor
// DLL"). Returns whether the mark was made.
BOOL DeleteAtNextRestart(const char* pszPath, const char* pszWhat);

// The same for a path in UTF-16 (a name the system listed); the line shows
// it as the code page does.
BOOL DeleteAtNextRestart(const WideString& strPath, const char* pszWhat);
