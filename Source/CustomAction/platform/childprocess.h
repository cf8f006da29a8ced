// Starting the system's own tools (pnputil, rundll32 with printui.dll). The
// programs run as LocalSystem on a machine whose current folder and PATH a
// standard user may have a hand in, so a tool is never searched for and
// never started through a shell: it is named by its full path in the system
// folder, runs there with no window, and gets only text that its own
// reading of its command line gives back unchanged.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/trace.h"

// The system folder (GetSystemDirectoryA), where every tool is started
// from and run in. FALSE when the call fails or the folder does not fit in
// MAX_PATH characters: the caller then starts nothing (there is no search
// to fall back on). RunSystemTool(command, build) below reads it, and traces
// a failure, for every program.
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

// Runs the tool pszProgram ("pnputil.exe") of strSystemFolder, named by its
// full path, with the command line: that path between double quotes, a
// blank, strArguments as given. Its current folder is the system folder;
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
ToolOutcome RunSystemTool(const std::string& strSystemFolder, LPCSTR pszProgram, const std::string& strArguments);

// How a command's outside texts go on its command line.
enum class ArgumentForm {
    Split,   // for a tool that splits by the runtime's rules: IsQuotableArgument, placed as QuoteArgument quotes it
    AsIs,    // between plain quotes of the format (printui's options): IsQuotableAsIs, placed as it is
};

// A tool's command with the outside texts (a path, a driver name) it
// carries, as RunSystemTool(command, build) below starts it.
struct ToolCommand {
    LPCSTR pszProgram;     // the tool's file in the system folder ("pnputil.exe")
    LPCSTR pszStage;       // what the stage's own lines start with ("reinstall: "), or ""
    ArgumentForm form;     // how the texts go on the command line
    LPCSTR apszTexts[2];   // the outside texts; a null one stands for none
    LPCSTR pszRefusal;     // the line for a text its form refuses; a %s in it takes that text
};

// The one way outside text reaches a tool's command line. Each of the
// command's texts is checked first: the first that its form refuses starts
// nothing and reads nothing, and the trace gets the command's refusal line.
// Then the system folder is read (ReadSystemFolder; a failure is traced as
// "<stage>read the system folder" with the last error), and
// buildArguments(strSystemFolder) gives the arguments: the caller's format
// with the texts placed in their form, or, when the folder itself cannot go
// in them, nothing, after a line of its own (every format holds text of its
// own, so arguments are never empty otherwise). The tool is run as
// RunSystemTool above runs it.
//
// In the header, for each program's own copy: a program starts its one
// tool from one place, and the copy there is as small as the lines it
// stands for (an out-of-line form, with its builder called through a
// pointer, made each program that starts a tool a file-alignment unit
// larger).
template <typename BuildArguments>
ToolOutcome RunSystemTool(const ToolCommand& command, BuildArguments buildArguments) {
    for (const LPCSTR pszText : command.apszTexts)
        if (pszText && !(command.form == ArgumentForm::Split ? IsQuotableArgument(pszText) : IsQuotableAsIs(pszText))) {
            Trace(command.pszRefusal, pszText);
            return ToolOutcome{};
        }
    std::string strSystemFolder;
    if (!ReadSystemFolder(strSystemFolder)) {
        TraceResult(0, GetLastError(), "%sread the system folder", command.pszStage);
        return ToolOutcome{};
    }
    const std::string strArguments = buildArguments(strSystemFolder);
    if (strArguments.empty()) return ToolOutcome{};
    return RunSystemTool(strSystemFolder, command.pszProgram, strArguments);
}
