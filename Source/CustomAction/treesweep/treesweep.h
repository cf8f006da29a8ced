// treesweep: removes a file, or every file directly inside a folder and
// then the folder.
#pragma once

#include "platform/platform.h"

// treesweep path; 1 when what the path names is gone, 0 otherwise.
int RunTreeSweep(int argc, char** argv);

// Whether a full path (as GetFullPathNameA gives it) names the top folder of
// a volume or share, in any spelling: the system's mount point for the path
// (GetVolumePathNameA) is the path itself. TRUE also when the system cannot
// say, so that such a folder is never emptied.
BOOL IsRootPath(LPCSTR pszFullPath);

// A drive-absolute path ("C:\\..."), a share or a device path; not one that
// depends on the current folder or drive ("x", ".", "C:x", "\\x").
BOOL IsFullyQualifiedPath(LPCSTR pszPath);
