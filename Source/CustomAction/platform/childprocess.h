// Starting the system's own tools (pnputil, rundll32 printui.dll) through
// cmd.exe, or one of them directly: hidden, waited for, and only with text
// that cannot leave the double quotes it is placed between.
#pragma once

#include <string>

#include "platform/platform.h"

// Whether outside text (a path, a driver name) may be placed between the
// double quotes of a cmd.exe command line. Refused: a double quote, which
// would end the quoted part; '%' and '!', which cmd.exe expands even inside
// quotes; control characters (below 0x20, and 0x7F); a backslash at the
// very end, which would escape the closing quote for the tool that splits
// its own command line (the trail byte 0x5C of a double-byte character is
// no backslash). Blanks, parentheses and '&' are literal inside quotes and
// allowed. A null pointer reads as the empty string, which is allowed.
BOOL IsSafeQuotedArgument(LPCSTR pszText);

// Runs pszCommandLine ("cmd.exe /C ...", passed on exactly as given) with
// no window, waits for it to end without a time limit and closes its
// handles. cmd.exe is named by its full path in the system folder, so that
// no cmd.exe in the program's or the current folder is ever run in its
// place. Returns TRUE when the process was started; its exit code is not
// read.
BOOL RunHiddenCommand(LPCSTR pszCommandLine);

// Whether outside text may go, quoted by QuoteArgument, onto the command
// line of a program started directly (no cmd.exe in between). Only what no
// Windows path can hold is refused: a double quote and control characters
// (below 0x20, and 0x7F), judged as IsSafeQuotedArgument judges them. '%',
// '!' and a backslash at the end are allowed. A null pointer reads as the
// empty string.
BOOL IsQuotableArgument(LPCSTR pszText);

// pszText between double quotes, as the runtime's argument split of the
// started program gives it back unchanged: the backslashes right before the
// closing quote are doubled (a trail byte 0x5C of a double-byte character
// is no backslash). Only for text that IsQuotableArgument accepts.
std::string QuoteArgument(LPCSTR pszText);

// Runs the program pszProgram ("pnputil.exe") of the system folder, named by
// its full path, with pszCommandLine passed on exactly as given; hidden,
// waited for without a time limit, its handles closed. TRUE when it was
// started; its exit code is not read.
BOOL RunHiddenSystemProgram(LPCSTR pszProgram, LPCSTR pszCommandLine);
