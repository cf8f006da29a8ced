// The simulated machine's Windows Installer property calls.
#pragma once

#include "sim/win32_base.h"

typedef uint32_t MSIHANDLE;

extern "C" {
UINT WINAPI MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, LPDWORD pcchValueBuf);
UINT WINAPI MsiSetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPCWSTR szValue);
}
