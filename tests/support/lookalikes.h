// Look-alikes of the system's tools where a search would find them before
// the system folder: the running program's folder, the current folder and a
// folder at the front of PATH, under every name cmd.exe or CreateProcess
// would try. A program that starts its tools by their full path runs none.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace lookalikes {

// A folder a standard user could write to, put first on PATH.
inline const char kUserPathFolder[] = "C:\\Users\\Public\\Tools";

// Plants the look-alikes on `m`; returns their paths.
inline std::vector<std::string> Plant(sim::Machine& m) {
    m.files.currentDirectory = "C:\\Users\\Public\\Work";
    m.system.SetEnv("PATH", std::string(kUserPathFolder) + ";C:\\Windows\\system32;C:\\Windows");
    std::vector<std::string> planted;
    for (const std::string& folder : {m.process.programFolder, m.files.currentDirectory, std::string(kUserPathFolder)})
        for (const char* name : {"pnputil.com", "pnputil.exe", "pnputil.bat", "rundll32.com", "rundll32.exe",
                                 "cmd.exe", "printui.dll"}) {
            planted.push_back(folder + "\\" + name);
            m.files.WriteText(planted.back(), "MZ look-alike");
        }
    return planted;
}

// The started programs whose file is one of `planted`, one a line; empty when none.
inline std::string StartedAmong(const sim::Machine& m, const std::vector<std::string>& planted) {
    std::string out;
    for (const auto* l : m.process.Started())
        for (const auto& p : planted)
            if (l->image == p) out += "\n  " + p + " (" + l->commandLine + ")";
    return out;
}

}  // namespace lookalikes
