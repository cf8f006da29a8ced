// Reading the process environment (the "SystemRoot" the tools build their
// paths on) with the two-call size protocol.
#pragma once

#include <string>

#include "platform/platform.h"

// The value of the environment variable pszName. false when it is not set,
// is empty, or changed between the size query and the read; strValue is
// emptied then.
bool ReadEnvironmentValue(LPCSTR pszName, std::string& strValue);
