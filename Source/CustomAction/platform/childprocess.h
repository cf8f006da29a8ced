// Starting the system's own tools (pnputil, rundll32 with printui.dll). The
// programs run as LocalSystem on a machine whose current folder and PATH a
// standard user may have a hand in, so a tool is never searched for and
// never started through a shell: it is named by its full path in the system
// folder, runs there with no window, and gets only text that its own
// reading of its command line gives back unchanged.
#pragma once

#include <string>

#include "platform/platform.h"

// The system folder (GetSystemDirectoryA), where every tool is started
// from and run in. FALSE when the call fails or the folder does not fit in
// MAX_PATH characters: the caller then starts nothing (there is no search
// to fall back on).
BOOL ReadSystemFolder(std::string& strFolder);

// Whether outside text (a path, a driver name) may go, quoted by
// QuoteArgument, on the command line of a tool that splits it by the
// runtime's rules. Only what no Windows path can hold is refused: a double
// quote, which would end the argument, control characters (below 0x20, and
// 0x7F), and a lead byte of a double-byte character with nothing after it,
// which would take the closing quote for its trail byte. A trail byte is
// judged as part of its character, a lead byte before a refused byte as no
// lead byte. A null pointer reads as the empty string.
BOOL IsQuotableArgument(LPCSTR pszText);

// Whether outside text may go between two plain double quotes for a tool
// whose own reading of a backslash before a quote is not known (the options
// that printui.dll reads): what IsQuotableArgument refuses, and a backslash
// at the very end, which such a reading might take for an escaped quote
// (the trail byte 0x5C of a double-byte character is no backslash).
BOOL IsQuotableAsIs(LPCSTR pszText);

// pszText between double quotes, as the runtime's argument split of the
// started tool gives it back unchanged: the backslashes right before the
// closing quote are doubled (a trail byte 0x5C of a double-byte character
// is no backslash). Only for text that IsQuotableArgument accepts.
std::string QuoteArgument(LPCSTR pszText);

// Runs the tool pszProgram ("pnputil.exe") of strSystemFolder, named by its
// full path, with the command line: that path between double quotes, a
// blank, strArguments as given. Its current folder is the system folder;
// it gets no console window (CREATE_NO_WINDOW) and is shown hidden; the
// program waits for it without a time limit and closes its handles. TRUE
// when it was started; its exit code is not read. Starts nothing when the
// path could not go on a command line. The start, with its whole command,
// goes to the run's trace.
BOOL RunSystemTool(const std::string& strSystemFolder, LPCSTR pszProgram, const std::string& strArguments);
