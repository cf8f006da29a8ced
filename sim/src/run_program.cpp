// A program's native build run as a process: the machine comes from the
// JSON file named in CA_SIM_MACHINE and is written back after the run.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sim/machine.h"

namespace sim {

int RunProgramMain(int argc, char** argv, int (*run)(int, char**), bool program32Bit) {
    Machine m;
    Use use(m);
    const char* path = std::getenv("CA_SIM_MACHINE");
    try {
        if (path && *path) m.LoadFile(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 70;
    }
    m.system.process32Bit = program32Bit;
    const int code = run(argc, argv);
    try {
        if (path && *path) m.SaveFile(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 70;
    }
    for (const auto& leak : m.Leaks()) std::fprintf(stderr, "leak: %s\n", leak.c_str());
    return code;
}

}  // namespace sim
