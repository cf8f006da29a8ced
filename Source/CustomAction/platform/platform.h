// The one place that knows which platform is under the product: the
// Windows SDK on Windows targets, the simulated machine everywhere else.
// Product code includes this header and calls the Win32 API by its names.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <winspool.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <msi.h>
#include <msiquery.h>
#include <stdlib.h>

// UTF-16 literal of the platform's WCHAR.
#define CA_W(s) L"" s

// SetupAPI's text logs (Windows Vista and later), which the compiler's
// setupapi.h leaves out; values as the Win32 documentation gives them.
// SetupWriteTextLog itself is looked up at run time (platform/trace.cpp).
#ifndef TXTLOG_VENDOR
typedef DWORDLONG SP_LOG_TOKEN;
#define LOGTOKEN_UNSPECIFIED 0
#define LOGTOKEN_NO_LOG 1
#define TXTLOG_ERROR 0x1
#define TXTLOG_WARNING 0x2
#define TXTLOG_SUMMARY 0x4
#define TXTLOG_TIMESTAMP 0x00010000
#define TXTLOG_VENDOR 0x80000000
#endif

// The entry of a windowless program: WinMain hands the runtime's argument
// split to the program's start (platform/programentry.h).
#define CA_PROGRAM_ENTRY(run) \
    int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunProgramEntry(run, __argc, __argv); }

#else
#include "sim/win32.h"

#define CA_W(s) u"" s

// The entry of a program's native build: a process on the simulated machine
// that CA_SIM_MACHINE describes, whose start is the same as on Windows.
#define CA_PROGRAM_ENTRY(run)                                                                          \
    int main(int argc, char** argv) {                                                                  \
        return sim::RunProgramMain(                                                                    \
            argc, argv, [](int nArgs, char** ppArgs) { return RunProgramEntry(run, nArgs, ppArgs); }, \
            CA_PROGRAM_BITS == 32);                                                                    \
    }
#endif

#ifndef CA_PROGRAM_BITS
#define CA_PROGRAM_BITS 64
#endif

// 1 in a program built for x64, 0 in one built for x86.
#define CA_IS_64BIT_PROGRAM (CA_PROGRAM_BITS == 64)
