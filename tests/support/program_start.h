// What every program's start does before its own logic (the entry's
// platform/programentry.h), as the journal of a native run shows it: the
// DLL search of its process narrowed to the system folder.
#pragma once

#include <string>
#include <vector>

namespace program_start {

inline std::vector<std::string> Journal() {
    return {"GetModuleHandleA(\"kernel32\") = ok", "GetProcAddress(0x7ff80000, \"SetDefaultDllDirectories\") = ok",
            "SetDefaultDllDirectories(0x800) = TRUE"};
}

}  // namespace program_start
