// A program's native build run as a process: the machine comes from the
// JSON file named in CA_SIM_MACHINE and is written back after the run.
// A Windows exit code is 32 bits and a Linux process status keeps 8, so
// the full code also goes to the file named in CA_SIM_EXIT_CODE_FILE, when
// set (decimal, one line): what a caller comparing with Windows reads.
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
    const char* exitFile = std::getenv("CA_SIM_EXIT_CODE_FILE");
    if (exitFile && *exitFile) {
        std::FILE* f = std::fopen(exitFile, "w");
        if (!f || std::fprintf(f, "%u\n", static_cast<unsigned>(code)) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", exitFile);
            return 70;
        }
    }
    return code;
}

}  // namespace sim
