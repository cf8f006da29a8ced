// Comparing files by their bytes, a block at a time, and telling a file's
// size without opening it.
#pragma once

#include <vector>

#include "platform/platform.h"

// Whether two files hold the same bytes; FALSE when either cannot be read.
BOOL FilesHaveSameBytes(LPCSTR pszFirst, LPCSTR pszSecond);

// The size of a file by its attributes, without opening it; FALSE for a
// folder and when the attributes cannot be read.
BOOL FileSizeOf(LPCSTR pszPath, ULONGLONG& ullSize);

// Reads a whole file that should be cbExpected bytes long; FALSE when it
// cannot be opened or read, or is not that long (any more).
BOOL ReadFileBytes(LPCSTR pszPath, ULONGLONG cbExpected, std::vector<BYTE>& bytes);

// Whether a file holds exactly `bytes`; FALSE when it cannot be opened or
// read. `scratch` is a buffer the caller keeps between calls.
BOOL FileHasBytes(LPCSTR pszPath, const std::vector<BYTE>& bytes, std::vector<BYTE>& scratch);
