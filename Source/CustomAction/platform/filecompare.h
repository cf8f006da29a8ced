// Comparing files by their bytes, a block at a time, and telling a file's
// size without opening it.
#pragma once

#include "platform/platform.h"

// Whether two files hold the same bytes; FALSE when either cannot be read.
BOOL FilesHaveSameBytes(LPCSTR pszFirst, LPCSTR pszSecond);

// The size of a file by its attributes, without opening it; FALSE for a
// folder and when the attributes cannot be read.
BOOL FileSizeOf(LPCSTR pszPath, ULONGLONG& ullSize);
