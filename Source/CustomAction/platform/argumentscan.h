// The walk over outside text that the checks and the quoting of
// childprocess.h share. Those live in files of their own, as the Windows
// link keeps every function of an object it takes: a program carries only
// the ones it calls (queuerefresh quotes nothing; drvstage and queuepurge
// place no text between plain quotes).
#pragma once

#include <cstddef>

#include "platform/platform.h"

// Walks the text character by character; FALSE at the first byte that no
// text between quotes may hold on any command line (a double quote, a
// control character, a lead byte with nothing after it).
// nTrailingBackslashes receives how many single-byte backslashes end the
// text. A null pointer reads as the empty string.
BOOL ScanArgument(LPCSTR pszText, size_t& nTrailingBackslashes);
