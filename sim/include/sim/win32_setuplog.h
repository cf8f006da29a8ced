// SetupAPI's text logs on the simulated machine: the application
// installation log (setupapi.app.log) and the device installation log
// (setupapi.dev.log) in %SystemRoot%\INF. Values as the Win32
// documentation gives them.
//
// SetupWriteTextLog is not declared: setupapi exports it from Windows Vista
// on, Wine 8's does not, so a program that must start on both reaches it
// through LoadLibraryA and GetProcAddress (sim/src/modules.cpp), with this
// type:
//
//   VOID SetupWriteTextLog(SP_LOG_TOKEN LogToken, DWORD Category, DWORD Flags, PCSTR MessageStr, ...);
//
// It takes a printf format, so it is called with the C calling convention
// on x86 too.
#pragma once

#include "sim/win32_base.h"

typedef ULONGLONG DWORDLONG;
typedef DWORDLONG SP_LOG_TOKEN;
typedef DWORDLONG* PSP_LOG_TOKEN;

// System-defined log tokens: the part of a log outside any section.
#define LOGTOKEN_TYPE_MASK 3
#define LOGTOKEN_UNSPECIFIED 0       // the application installation log
#define LOGTOKEN_NO_LOG 1            // no log: nothing is written
#define LOGTOKEN_SETUPAPI_APPLOG 2   // the application installation log
#define LOGTOKEN_SETUPAPI_DEVLOG 3   // the device installation log

// Event levels (the low four bits of the flags), lowest first.
#define TXTLOG_ERROR 0x1
#define TXTLOG_WARNING 0x2
#define TXTLOG_SYSTEM_STATE_CHANGE 0x3
#define TXTLOG_SUMMARY 0x4
#define TXTLOG_DETAILS 0x5
#define TXTLOG_VERBOSE 0x6
#define TXTLOG_VERY_VERBOSE 0x7
#define TXTLOG_LEVEL(flags) ((flags) & 0xF)

// The other flags of an entry.
#define TXTLOG_TIMESTAMP 0x00010000
#define TXTLOG_DEPTH_INCR 0x00020000
#define TXTLOG_DEPTH_DECR 0x00040000
#define TXTLOG_TAB_1 0x00080000
#define TXTLOG_FLUSH_FILE 0x00100000

// Event categories.
#define TXTLOG_DEVINST 0x00000001
#define TXTLOG_INF 0x00000002
#define TXTLOG_FILEQ 0x00000004
#define TXTLOG_COPYFILES 0x00000008
#define TXTLOG_REGISTRY 0x00000010
#define TXTLOG_SIGVERIF 0x00000020
#define TXTLOG_PROPERTIES 0x00000040
#define TXTLOG_BACKUP 0x00000080
#define TXTLOG_UI 0x00000100
#define TXTLOG_NEWDEV 0x01000000
#define TXTLOG_UMPNPMGR 0x02000000
#define TXTLOG_DRIVER_STORE 0x04000000
#define TXTLOG_INSTALLER 0x40000000
#define TXTLOG_VENDOR 0x80000000
