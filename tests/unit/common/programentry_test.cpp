// The start of every program: the DLL search narrowed to the system folder
// before the program's logic runs, where kernel32 has the call, and the
// program run all the same where it has not or the call fails.
#include <string>
#include <vector>

#include "platform/programentry.h"
#include "run_program.h"
#include "sim_test.h"

namespace {

// Stands for a program's logic: records what it saw and makes one call of
// its own, so that the journal shows where it began.
std::vector<std::string> g_seenArgs;
int FakeProgram(int argc, char** argv) {
    g_seenArgs.assign(argv, argv + argc);
    char szValue[8];
    (void)GetEnvironmentVariableA("SystemRoot", szValue, sizeof szValue);
    return 7;
}

class ProgramEntry : public SimTest {
protected:
    void SetUp() override { g_seenArgs.clear(); }
    int Start() { return RunProgram([](int c, char** v) { return RunProgramEntry(FakeProgram, c, v); }, {"a b", "c"},
                                    "tool.exe"); }
};

TEST_F(ProgramEntry, NarrowsTheDllSearchToTheSystemFolderFirst) {
    EXPECT_EQ(7, Start()) << "the program's exit code passes through";
    EXPECT_EQ((std::vector<std::string>{"tool.exe", "a b", "c"}), g_seenArgs);
    EXPECT_EQ((std::vector<std::string>{"GetModuleHandleA", "GetProcAddress", "SetDefaultDllDirectories",
                                        "GetEnvironmentVariableA"}),
              m.CallNames())
        << Journal();
    EXPECT_EQ("\"SetDefaultDllDirectories\"", m.Calls("GetProcAddress").at(0)->args.at(1));
    EXPECT_EQ("SetDefaultDllDirectories(0x800) = TRUE", m.Calls("SetDefaultDllDirectories").at(0)->Text());
    EXPECT_EQ(static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32), m.process.defaultDllDirectories)
        << "the current folder would still be searched";
}

TEST_F(ProgramEntry, AWindowsWithoutTheCallRunsTheProgramWithItsSearchAsItWas) {
    m.system.hasSetDefaultDllDirectories = false;   // Windows 7 without its loader update
    EXPECT_EQ(7, Start());
    EXPECT_EQ(3u, g_seenArgs.size());
    EXPECT_EQ(0u, m.CountCalls("SetDefaultDllDirectories")) << Journal();
    EXPECT_EQ(0u, m.process.defaultDllDirectories);
}

struct FailCase {
    const char* name;
    const char* call;
    size_t setCalls;   // SetDefaultDllDirectories calls made
};
class ProgramEntryFault : public ProgramEntry, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ProgramEntryFault, AFailingStepStillRunsTheProgram) {
    m.Fail(GetParam().call, ERROR_ACCESS_DENIED);
    EXPECT_EQ(7, Start()) << Journal();
    EXPECT_EQ(3u, g_seenArgs.size());
    EXPECT_EQ(GetParam().setCalls, m.CountCalls("SetDefaultDllDirectories")) << Journal();
    EXPECT_EQ(0u, m.process.defaultDllDirectories);
}
INSTANTIATE_TEST_SUITE_P(Calls, ProgramEntryFault,
                         ::testing::Values(FailCase{"ModuleLookup", "GetModuleHandleA", 0},
                                           FailCase{"ProcLookup", "GetProcAddress", 0},
                                           FailCase{"TheCallItself", "SetDefaultDllDirectories", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
