// The simulated machine's Windows Installer property calls.
#pragma once

#include "sim/win32_base.h"

typedef uint32_t MSIHANDLE;

// Message types of MsiProcessMessage (the high byte); INFO goes to the
// installation's log only.
typedef enum tagINSTALLMESSAGE {
    INSTALLMESSAGE_FATALEXIT = 0x00000000L,
    INSTALLMESSAGE_ERROR = 0x01000000L,
    INSTALLMESSAGE_WARNING = 0x02000000L,
    INSTALLMESSAGE_USER = 0x03000000L,
    INSTALLMESSAGE_INFO = 0x04000000L,
} INSTALLMESSAGE;

extern "C" {
UINT WINAPI MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, LPDWORD pcchValueBuf);
UINT WINAPI MsiSetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPCWSTR szValue);

// Records: a handle the machine accounts for, fields 0 (the template) to
// cParams, each a string here. MsiProcessMessage formats the template's
// "[n]" with field n and, for INSTALLMESSAGE_INFO, adds the text to the
// installation's log (MsiInstall::log): 0, or -1 for a bad handle.
MSIHANDLE WINAPI MsiCreateRecord(UINT cParams);
UINT WINAPI MsiRecordSetStringW(MSIHANDLE hRecord, UINT iField, LPCWSTR szValue);
int WINAPI MsiProcessMessage(MSIHANDLE hInstall, INSTALLMESSAGE eMessageType, MSIHANDLE hRecord);
UINT WINAPI MsiCloseHandle(MSIHANDLE hAny);
}
