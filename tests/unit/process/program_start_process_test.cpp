// Every program of the table (deliverables.txt), its native build run as a
// real process with no arguments: its entry narrows the DLL search of its
// process before the program's own logic makes any call, and on a Windows
// without SetDefaultDllDirectories it runs all the same.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_start.h"
#include "run_process.h"
#include "sim/machine.h"

namespace {

// The programs (.exe rows) of the deliverables table.
std::vector<std::string> Programs() {
    std::vector<std::string> out;
    // CA_TEST_DATA names <source>/tests/data; the table is at <source>.
    std::string tests = CA_TEST_DATA;
    tests.erase(tests.find_last_of('/'));
    std::ifstream in(tests + "/../deliverables.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string name, bar, file;
        row >> name >> bar >> file;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".exe") == 0) out.push_back(name);
    }
    return out;
}

struct ProgramRun {
    int exitCode = -1;
    std::vector<std::string> journal;
};

// Runs bin/<program> with no arguments on `machine`: its exit code and the
// journal it wrote back, or a failure.
ProgramRun RunJournal(const std::string& program, const sim::Machine& machine) {
    const std::string base = ::testing::TempDir() + "start_" + std::to_string(getpid()) + "_" + program;
    const std::string machineFile = base + ".json";
    machine.SaveFile(machineFile);
    const int exitCode = RunProcess(std::string(CA_BIN_DIR) + "/" + program, {}, {{"CA_SIM_MACHINE", machineFile}},
                                    nullptr, nullptr);
    if (exitCode < 0) return {};
    std::ifstream in(machineFile);
    const nlohmann::json written = nlohmann::json::parse(in, nullptr, false);
    std::remove(machineFile.c_str());
    if (!written.is_object() || !written.contains("journal")) {
        ADD_FAILURE() << program << " wrote no machine back";
        return {};
    }
    return {exitCode, written["journal"].get<std::vector<std::string>>()};
}

TEST(ProgramStart, EveryProgramNarrowsItsDllSearchBeforeAnythingElse) {
    const std::vector<std::string> programs = Programs();
    ASSERT_EQ(8u, programs.size()) << "the table's programs";
    const std::vector<std::string> start = program_start::Journal();
    for (const auto& program : programs) {
        const ProgramRun r = RunJournal(program, sim::Machine());
        ASSERT_GE(r.journal.size(), start.size()) << program;
        EXPECT_EQ(start, std::vector<std::string>(r.journal.begin(), r.journal.begin() + start.size())) << program;
    }
}

// The lookup finds nothing; the program's own calls and exit code are
// those of a run on a machine that has the call.
TEST(ProgramStart, WithoutTheCallEveryProgramRunsAsBefore) {
    for (const auto& program : Programs()) {
        sim::Machine old;
        old.system.hasSetDefaultDllDirectories = false;   // Windows 7 without its loader update
        const ProgramRun without = RunJournal(program, old);
        const ProgramRun with = RunJournal(program, sim::Machine());
        ASSERT_GE(without.journal.size(), 2u) << program;
        ASSERT_GE(with.journal.size(), 3u) << program;
        EXPECT_EQ("GetProcAddress(0x7ff80000, \"SetDefaultDllDirectories\") = failed", without.journal[1]) << program;
        EXPECT_EQ(std::vector<std::string>(with.journal.begin() + 3, with.journal.end()),
                  std::vector<std::string>(without.journal.begin() + 2, without.journal.end()))
            << program;
        EXPECT_EQ(with.exitCode, without.exitCode) << program;
    }
}

}  // namespace
