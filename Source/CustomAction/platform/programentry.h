// The start every program's entry passes through (CA_PROGRAM_ENTRY): the
// process's DLL search loses the current folder before the program's own
// logic runs.
#pragma once

#include "platform/platform.h"

// Limits the DLL search of this process to the system folder, where the
// system has SetDefaultDllDirectories (Windows 8 and later, Windows 7 with
// its loader update): a DLL that the program or a system DLL on its behalf
// loads by a bare name is then never taken from the current folder, the
// program's folder or PATH, which a standard user may have a hand in. The
// function is looked up at run time, so that the program still starts on a
// Windows 7 without the update; there the search stays as it was, as it
// does when the call fails.
void RestrictDllSearchToSystemFolder();

// The program's argument nIndex (1 the first after its own path), or the
// empty string when there are fewer arguments or the runtime left a null.
static inline const char* ArgumentOrEmpty(int argc, char** argv, int nIndex) {
    return (nIndex < argc && argv && argv[nIndex]) ? argv[nIndex] : "";
}

// Restricts the DLL search, then runs the program's logic with the
// runtime's argument split and returns its exit code.
int RunProgramEntry(int (*pfnRun)(int, char**), int argc, char** argv);
