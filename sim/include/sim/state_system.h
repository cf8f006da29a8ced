// System state: code page, environment, and the facts about the running
// process (bitness, WOW64).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

struct SystemState {
    UINT ansiCodePage = 1252;
    std::map<std::string, std::string> environment{{"SystemRoot", "C:\\Windows"}};   // names compared case-insensitively
    std::string windowsDirectory = "C:\\Windows";   // GetSystemDirectoryA answers <this>\\system32
    bool process32Bit = false;   // the running program is an x86 build (its registry view is the 32-bit one)
    LCID userLcid = 0x0409;      // GetUserDefaultLCID: English (United States) unless a test says otherwise

    // The installed Windows (Windows 10 22H2 unless a test says otherwise).
    // An x86 program on 64-bit Windows runs under WOW64.
    DWORD osMajorVersion = 10;
    DWORD osMinorVersion = 0;
    DWORD osBuildNumber = 19045;
    WORD osServicePackMajor = 0;
    WORD osServicePackMinor = 0;
    bool windows64Bit = true;
    // The running program's manifest (its compatibility section). From 8.1
    // on, Windows reports its own version only to a program that declares
    // it; the others see 6.2 (or 6.3 when they declare 8.1).
    bool manifestDeclaresWindows81 = true;
    bool manifestDeclaresWindows10 = true;
    // kernel32 exports IsWow64Process (the oldest 32-bit systems lack it);
    // GetProcAddress finds it only then.
    bool hasIsWow64Process = true;
    // kernel32 exports SetDefaultDllDirectories: Windows 8 and later, and
    // Windows 7 with its loader update (KB2533623); GetProcAddress finds it
    // only then.
    bool hasSetDefaultDllDirectories = true;
    // setupapi exports SetupWriteTextLog: Windows Vista and later; Wine 8's
    // setupapi does not. GetProcAddress finds it only then.
    bool hasSetupWriteTextLog = true;
    // Virtual local time: milliseconds since 2000-01-01 00:00:00.000.
    // GetLocalTime reads it, Sleep advances it; no test waits in real time.
    ULONGLONG clockMs = 0;
    // Milliseconds since the machine started (GetTickCount64). It moves with
    // the clock but never back: setting the local time leaves it alone.
    ULONGLONG uptimeMs = 0;
    void SetLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
    // The local clock set forward or back while a program runs (a time
    // sync, a user at the clock): once the machine has been up atUptimeMs,
    // the local time moves by byMs; the uptime goes on as it was. For
    // tests; not part of the machine file.
    struct ClockStep {
        ULONGLONG atUptimeMs = 0;
        LONGLONG byMs = 0;
    };
    std::vector<ClockStep> clockSteps;
    void AdvanceClock(ULONGLONG ms) {
        clockMs += ms;
        uptimeMs += ms;
        for (auto it = clockSteps.begin(); it != clockSteps.end();) {
            if (uptimeMs < it->atUptimeMs) {
                ++it;
                continue;
            }
            clockMs = static_cast<ULONGLONG>(static_cast<LONGLONG>(clockMs) + it->byMs);
            it = clockSteps.erase(it);
        }
    }

    std::string GetEnv(const std::string& name) const;   // "" when unset
    bool HasEnv(const std::string& name) const;
    void SetEnv(const std::string& name, const std::string& value);
    void UnsetEnv(const std::string& name);
};

// The virtual clock as text, "YYYY-MM-DD hh:mm:ss.mmm" (machine files);
// ParseLocalTime throws std::runtime_error on anything else.
std::string FormatLocalTime(ULONGLONG clockMs);
ULONGLONG ParseLocalTime(const std::string& text);

// Code-page conversion between the ANSI code page and UTF-16.
std::u16string AnsiToWide(const std::string& s, UINT codePage);
std::string WideToAnsi(const std::u16string& s, UINT codePage);
bool IsLeadByteInCodePage(BYTE b, UINT codePage);
std::u16string Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::u16string& s);

}  // namespace sim
