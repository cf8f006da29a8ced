// The trace of a program's run: one line per stage on the debugger's channel
// (traceline.h), each "<program> <version>: <what the stage did>" and, for a
// stage that made a call, ": result <n>, error <e> (<system text>)". A
// support engineer reads it with DebugView or a debugger on Windows, or with
// WINEDEBUG=+debugstr under Wine; the installer's log never sees it.
//
// What goes in: the stage, the names the program was given or found on the
// machine (queues, keys, files), results and error codes; never the contents
// of a value, a file or anything else the program reads. Tracing allocates
// nothing, keeps the last error, and a failing output changes nothing.
#pragma once

#include "platform/platform.h"
#include "platform/textformat.h"

// Names the program in this process's lines from here on, and traces its
// start: "start:" and each argument after the program's own path, quoted.
void TraceStart(const char* pszProgram, int argc, char** argv);

// A stage told without a call's answer (what was found, what was chosen).
void Trace(const char* pszFormat, ...) CA_FORMAT_CHECK(1, 2);

// A stage that made a call: its text, then ": result <nResult>, error
// <dwError>" and the system's text for a non-zero error. nResult is what
// the stage got (1 done, 0 not done, for a BOOL call), dwError the call's
// error as the stage read it (0 when it succeeded).
void TraceResult(long nResult, DWORD dwError, const char* pszFormat, ...) CA_FORMAT_CHECK(3, 4);

// A stage whose call answers with a status (the registry): result 1 when
// the status is ERROR_SUCCESS and 0 otherwise, the status as the error.
void TraceStatus(LONG lStatus, const char* pszFormat, ...) CA_FORMAT_CHECK(2, 3);

// The last line of a run, "exit code <n>"; returns nExitCode.
int TraceExit(int nExitCode);
