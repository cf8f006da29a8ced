// treesweep: removes a file, or every file directly inside a folder and
// then the folder.
#pragma once

#include "platform/platform.h"

// treesweep path; 1 when what the path names is gone (a link at the path
// is removed as the link), 0 otherwise, and 0 when a folder above the path
// is a link or cannot be held in its place, or when the path is no text of
// the ANSI code page: nothing is done then.
int RunTreeSweep(int argc, char** argv);

// Whether a full path (as GetFullPathNameW gives it) names the top folder of
// a volume or share, in any spelling: the system's mount point for the path
// (GetVolumePathNameW) is the path itself. TRUE also when the system cannot
// say, so that such a folder is never emptied.
BOOL IsRootPath(LPCWSTR pszFullPath);

// A drive-absolute path ("C:\\..."), a share or a device path; not one that
// depends on the current folder or drive ("x", ".", "C:x", "\\x").
BOOL IsFullyQualifiedPath(LPCWSTR pszPath);
