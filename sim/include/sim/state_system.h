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

    std::string GetEnv(const std::string& name) const;   // "" when unset
    bool HasEnv(const std::string& name) const;
    void SetEnv(const std::string& name, const std::string& value);
    void UnsetEnv(const std::string& name);
};

// Code-page conversion between the ANSI code page and UTF-16.
std::u16string AnsiToWide(const std::string& s, UINT codePage);
std::string WideToAnsi(const std::u16string& s, UINT codePage);
bool IsLeadByteInCodePage(BYTE b, UINT codePage);
std::u16string Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::u16string& s);

}  // namespace sim
