// CheckPD of the installer DLL run as a process on a described machine, as
// the installer would call it: on the machine's first installation (a new
// one when the file has none), after setting the properties given as
// NAME=VALUE. Prints the installation log's lines; the exit code is what
// CheckPD returned. The DLL ships as x86, so it runs as a 32-bit program.
#include <cstdio>
#include <string>

#include "lookupqueue.h"
#include "sim/machine.h"

namespace {

int RunCheckPD(int argc, char** argv) {
    sim::Machine& m = sim::Current();
    const uint32_t hInstall = m.msi.installs.empty() ? m.msi.NewInstall() : m.msi.installs.begin()->first;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            // The command as it was typed: checkpd, or the lookupqueue that
            // simtry runs through it.
            const std::string command = argv[0];
            std::fprintf(stderr, "usage: %s [PROPERTY=VALUE...]\n", command.substr(command.rfind('/') + 1).c_str());
            return 2;
        }
        m.msi.SetProperty(hInstall, arg.substr(0, eq), arg.substr(eq + 1));
    }
    const UINT rc = CheckPD(hInstall);
    for (const auto& line : m.msi.installs[hInstall].log) std::printf("installer log: %s\n", line.c_str());
    return static_cast<int>(rc);
}

}  // namespace

int main(int argc, char** argv) { return sim::RunProgramMain(argc, argv, RunCheckPD, true); }
