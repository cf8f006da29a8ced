// Reading the process environment (the "SystemRoot" the tools build their
// paths on) with the two-call size protocol.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/trace.h"

// The value of the environment variable pszName. false when it is not set,
// is empty, or changed between the size query and the read; strValue is
// emptied then.
bool ReadEnvironmentValue(LPCSTR pszName, std::string& strValue);

// The Windows folder, which every path of the driver's files is built on:
// ReadEnvironmentValue("SystemRoot"), and when that fails, the trace line
// "<pszStage>read SystemRoot" with the last error (pszStage names the stage
// that needed it, "driver folder: ", or is empty).
//
// In the header, for each caller's own copy: a program reads it from one
// place or two, and the copy there is as small as the lines it stands for.
static inline bool ReadSystemRoot(std::string& strSystemRoot, LPCSTR pszStage) {
    if (ReadEnvironmentValue("SystemRoot", strSystemRoot)) return true;
    TraceResult(0, GetLastError(), "%sread SystemRoot", pszStage);
    return false;
}
