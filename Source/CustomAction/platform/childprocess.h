// Starting the system's own tools (pnputil, rundll32 with printui.dll). The
// programs run as LocalSystem on a machine whose current folder and PATH a
// standard user may have a hand in, so a tool is never searched for and
// never started through a shell: it is named by its full path in the system
// folder, runs there with no window, and gets only text that its own
// reading of its command line gives back unchanged.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/platform.h"

// The system folder (GetSystemDirectoryA), where every tool is started
// from and run in. FALSE when the call fails or the folder does not fit in
// MAX_PATH characters, with the trace line "<pszStage>read the system
// folder" and the last error (pszStage names the stage that needed it,
// "reinstall: ", or is empty): the caller then starts nothing (there is no
// search to fall back on).
BOOL ReadSystemFolder(std::string& strFolder, LPCSTR pszStage);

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

// The longest the programs wait for a tool, in milliseconds.
//
// What a healthy run takes: pnputil /add-driver /install checks the
// package's signature and copies it into the driver store (seconds for
// this printer package of a few files; a minute or two for the largest
// display-driver packages on a slow disk), then installs it on each device
// it matches, and Windows itself gives a device installation task at most
// 240 seconds before it ends it (the default of its "Configure device
// installation time-out" policy). /delete-driver, and printui's reinstall
// of one printer driver from the driver store, take seconds. Ten minutes is
// more than twice the longest of these together. A tool still running then
// is waiting for an answer nobody in session 0 can give (pnputil's prompt
// about a publisher the machine does not trust, a printui dialog), and
// would hold the installation, and the installer's lock that every later
// installation on the machine waits for, for good.
constexpr DWORD kToolTimeLimitMs = 10 * 60 * 1000;

// How a tool's run ended.
enum class ToolEnd {
    NotStarted,   // nothing ran: refused, or CreateProcessA failed
    Exited,       // it ended within the time limit; dwExitCode is its exit code
    ExitUnread,   // it ended within the time limit; its exit code could not be read
    Stopped,      // no end was seen within the time limit (or the wait failed): the program ended it
};

struct ToolOutcome {
    ToolEnd end = ToolEnd::NotStarted;
    DWORD dwExitCode = 0;   // only for ToolEnd::Exited

    // The tool ran to its own end (what its next stage needs).
    bool Ended() const { return end == ToolEnd::Exited || end == ToolEnd::ExitUnread; }
    // It ended with exactly this exit code.
    bool ExitedWith(DWORD dwCode) const { return end == ToolEnd::Exited && dwExitCode == dwCode; }
};

// How one text goes in a tool's arguments, and what refuses it.
enum class ArgumentForm {
    Split,   // QuoteArgument's quotes, for a tool that splits by the runtime's rules; IsQuotableArgument
    AsIs,    // as it is, between the plain quotes the format holds (printui's options); IsQuotableAsIs
    Own,     // the program's own text (the system folder, an environment name), as it is, unchecked
};

struct ToolText {
    LPCSTR pszText;   // a null pointer reads as the empty string
    ArgumentForm form;
};

// What a tool is started with: its arguments as a format whose each %s
// takes the next text in its form (%% is a percent sign), and the trace line
// for a text that cannot go on the command line, whose %s, if it has one,
// takes that text.
struct ToolCommand {
    LPCSTR pszFormat;
    std::initializer_list<ToolText> texts;
    LPCSTR pszRefusal;
};

// Runs the tool pszProgram ("pnputil.exe") of strSystemFolder, named by its
// full path, with the command line: that path between double quotes, a
// blank, the arguments that command builds. A text its form refuses starts
// nothing, and the trace gets the command's refusal line. Its current folder is the system folder;
// it gets no console window (CREATE_NO_WINDOW) and is shown hidden; the
// program waits for it up to kToolTimeLimitMs, then reads its exit code,
// and closes its handles. A tool that has not ended by then (or whose wait
// fails) is ended (TerminateProcess) and its exit code is not read: a
// process still running answers STILL_ACTIVE, 259, which is also one of
// pnputil's own answers. Starts nothing when the path could not go on a
// command line.
//
// The trace gets the start with its whole command, and how the tool ended:
// its exit code with what the tool documents it to mean (pnputil: 0, 259,
// 3010, 1641; the system's text for any other, which pnputil takes from
// the system's error codes), or that it ran out of time and was ended; and
// a line for a restart that an exit code of 3010 or 1641 asks for.
ToolOutcome RunSystemTool(const std::string& strSystemFolder, LPCSTR pszProgram, const ToolCommand& command);
