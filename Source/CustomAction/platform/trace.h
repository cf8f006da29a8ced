// The trace of a program's run: one line per stage on the debugger's channel
// (traceline.h), each "<program> <version>: <what the stage did>" and, for a
// stage that made a call, ": result <n>, error <e> (<system text>)". A
// support engineer reads it with DebugView or a debugger on Windows, or with
// WINEDEBUG=+debugstr under Wine; the installer's log never sees it.
//
// Each line from TraceStart's to TraceExit's also goes to SetupAPI's
// application log (%SystemRoot%\INF\setupapi.app.log, where the field reads a
// device installation afterwards) through SetupWriteTextLog, as an entry of
// the vendor's category (TXTLOG_VENDOR) with a time stamp, at the level the
// line is filed at (TraceLevel). SetupAPI writes the file itself, in a
// folder only administrators can write, and honours the machine's LogLevel.
// setupapi.dll is loaded by its full path in the system folder and the
// function looked up at run time: where setupapi has no such export (Wine 8)
// the lines go to the debugger's channel alone, and the program runs as
// before.
//
// What goes in: the stage, the names the program was given or found on the
// machine (queues, keys, files), results and error codes; never the contents
// of a value, a file or anything else the program reads. Tracing allocates
// nothing, keeps the last error, and a failing output (either of them)
// changes nothing.
#pragma once

#include <cstdarg>

#include "platform/platform.h"
#include "platform/textformat.h"

// How a line is filed in SetupAPI's application log (its event level). The
// default settings of Windows 7 and later write all three.
enum class TraceLevel {
    Stage,     // TXTLOG_SUMMARY: what a stage did or found
    Warning,   // TXTLOG_WARNING: a call that did not do what was asked; the run goes on
    Error,     // TXTLOG_ERROR: the job is left undone on the machine
};

// Names the program in this process's lines from here on, opens SetupAPI's
// application log, and traces its start: "start:" and each argument after
// the program's own path, quoted.
void TraceStart(const char* pszProgram, int argc, char** argv);

// A stage told without a call's answer (what was found, what was chosen),
// filed as a stage.
void Trace(const char* pszFormat, ...) CA_FORMAT_CHECK(1, 2);

// As Trace, filed at the level the caller knows the finding to mean (a
// tool's answer that leaves its work undone is a warning).
void TraceAs(TraceLevel level, const char* pszFormat, ...) CA_FORMAT_CHECK(2, 3);

// A stage that made a call: its text, then ": result <nResult>, error
// <dwError>" and the system's text for a non-zero error. nResult is what
// the stage got (1 done, 0 not done, for a BOOL call), dwError the call's
// error as the stage read it (0 when it succeeded). Filed as a stage, or as
// a warning when the error is not 0.
void TraceResult(long nResult, DWORD dwError, const char* pszFormat, ...) CA_FORMAT_CHECK(3, 4);

// As TraceResult, filed at the level the caller knows the answer to mean:
// an error that is the expected answer (a stage), or one that leaves the
// job undone (an error).
void TraceResultAs(TraceLevel level, long nResult, DWORD dwError, const char* pszFormat, ...) CA_FORMAT_CHECK(4, 5);

// A stage that made a BOOL call: its result as the call returned it and,
// for FALSE, the last error as the call left it (read here, before the
// arguments after the format are used: they must not be calls that change
// it); filed as TraceResult files it. Returns bResult.
BOOL TraceCall(BOOL bResult, const char* pszFormat, ...) CA_FORMAT_CHECK(2, 3);

// A stage whose call answers with a status (the registry): result 1 when
// the status is ERROR_SUCCESS and 0 otherwise, the status as the error;
// filed as TraceResult files it.
void TraceStatus(LONG lStatus, const char* pszFormat, ...) CA_FORMAT_CHECK(2, 3);

// The line TraceResultAs makes, from a va_list (what TraceCall, in a file of
// its own, builds on).
void EmitResult(TraceLevel level, long nResult, DWORD dwError, const char* pszFormat, va_list args);

// The last line of a run, "exit code <n>", after which SetupAPI's log is
// closed (a later line goes to the debugger's channel alone); returns
// nExitCode.
int TraceExit(int nExitCode);
