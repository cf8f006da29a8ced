// sentrypurge: the argument count, the lower-cased monitor name, the order
// of spooler stops and starts around the monitor and its DLL, and the
// folder redirection put back only when it was turned off.
#include <string>
#include <vector>

#include "app_log.h"
#include "pending_renames.h"
#include "sentrypurge.h"
#include "sim_test.h"
#include "spooler_steps.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

const char kDll[] = "C:\\Windows\\system32\\KestraLM.dll";
const char kDllTwin[] = "C:\\Windows\\SysWOW64\\KestraLM.dll";   // what a 32-bit program reaches by kDll

class SentryPurge : public SimTest {
protected:
    void SetUp() override {
        m.spooler.monitors.push_back({u"Kestra LangMon", u"Windows x64", u"KestraLM.dll"});
        m.files.WriteText(kDll, "MZ");
    }
    int Run(const std::vector<std::string>& args) { return RunProgram(RunSentryPurge, args, "sentrypurge.exe"); }
    int RunAll() { return Run({"KestraLM.dll", "KESTRA LangMon"}); }

    // The monitor and its DLL between the spooler's stop and start passes.
    std::string Order() const {
        return spooler_steps::Steps(m, {{"DeleteMonitorA", "monitor"}, {"DeleteFileA", "dll"}});
    }
};

struct ArgCountCase { const char* name; std::vector<std::string> args; };
class SentryPurgeArgs : public SentryPurge, public ::testing::WithParamInterface<ArgCountCase> {};

TEST_P(SentryPurgeArgs, WrongArgumentCountTouchesNothing) {
    EXPECT_EQ(0, Run(GetParam().args));
    EXPECT_TRUE(trace_lines::CallsBesideTrace(m).empty()) << "calls made:" << Journal();
    EXPECT_TRUE(m.files.Exists(kDll));
    EXPECT_EQ(1u, m.spooler.monitors.size());
    const auto stages = trace_lines::Stages(m, "sentrypurge");
    ASSERT_EQ(3u, stages.size()) << trace_lines::Text(stages);
    EXPECT_EQ("wants 2 arguments (monitor DLL, monitor name), got " + std::to_string(GetParam().args.size()) +
                  ": nothing done",
              stages[1]);
}

INSTANTIATE_TEST_SUITE_P(Rows, SentryPurgeArgs, ::testing::Values(
    ArgCountCase{"None", {}},
    ArgCountCase{"One", {"KestraLM.dll"}},
    ArgCountCase{"Three", {"KestraLM.dll", "Kestra LangMon", "extra"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SentryPurge, DeletesTheMonitorWhileRunningAndItsDllWhileStopped) {
    EXPECT_EQ(0, RunAll());
    // Each stop is two passes with a pause after each; the spooler is
    // already stopped at the second pass, so only one request is made.
    EXPECT_EQ(std::string(spooler_steps::kRestartSteps) + " monitor " + spooler_steps::kStopPasses + " dll " +
                  spooler_steps::kStartPasses,
              Order())
        << Journal();
    EXPECT_TRUE(m.spooler.monitors.empty());
    EXPECT_FALSE(m.files.Exists(kDll));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), m.services.Find("Spooler")->state);
}

TEST_F(SentryPurge, PassesTheMonitorNameLowerCasedForTheX64Environment) {
    RunAll();
    const auto calls = m.Calls("DeleteMonitorA");
    ASSERT_EQ(1u, calls.size()) << Journal();
    EXPECT_EQ((std::vector<std::string>{"NULL", "\"Windows x64\"", "\"kestra langmon\""}), calls[0]->args);
    const auto deleted = m.Calls("DeleteFileA");
    ASSERT_EQ(1u, deleted.size());
    EXPECT_EQ("\"C:\\Windows\\system32\\KestraLM.dll\"", deleted[0]->args.at(0)) << "the file name as given";
}

TEST_F(SentryPurge, AMissingDllLeavesTheSpoolerAlone) {
    m.files.Remove(kDll);
    EXPECT_EQ(0, RunAll());
    EXPECT_EQ("", Order()) << Journal();
    EXPECT_EQ(1u, m.spooler.monitors.size());
}

// A 64-bit program has no redirection to turn off: the call fails and
// nothing is put back, yet the removal runs.
TEST_F(SentryPurge, RestoresNothingWhenRedirectionWasNotTurnedOff) {
    RunAll();
    EXPECT_EQ(1u, m.CountCalls("Wow64DisableWow64FsRedirection"));
    EXPECT_EQ(0u, m.CountCalls("Wow64RevertWow64FsRedirection")) << Journal();
    EXPECT_TRUE(m.spooler.monitors.empty());
}

TEST_F(SentryPurge, RestoresTheKeptValueWhenRedirectionWasTurnedOff) {
    m.system.process32Bit = true;   // under the 32-bit emulation the switch exists
    RunAll();
    const int nOff = IndexOf("Wow64DisableWow64FsRedirection");
    const int nCheck = IndexOf("GetFileAttributesExA");
    const int nDll = IndexOf("DeleteFileA");
    const int nBack = IndexOf("Wow64RevertWow64FsRedirection");
    ASSERT_TRUE(nOff >= 0 && nCheck >= 0 && nDll >= 0 && nBack >= 0) << Journal();
    EXPECT_LT(nOff, nCheck);
    EXPECT_LT(nDll, nBack);
    EXPECT_EQ("0x0", m.journal[nBack].args.at(0)) << "the value Wow64DisableWow64FsRedirection handed back";
    EXPECT_FALSE(m.process.FsRedirectionDisabled());
}

TEST_F(SentryPurge, KeepsRedirectionOffWhenItWasOffBefore) {
    m.system.process32Bit = true;
    m.process.SetFsRedirectionDisabled(true);
    RunAll();
    EXPECT_EQ(1u, m.CountCalls("Wow64RevertWow64FsRedirection"));
    EXPECT_TRUE(m.process.FsRedirectionDisabled()) << "put back as it was found";
}

// Under WOW64 a failed switch-off leaves the system folder redirected: the
// removal still runs, and what it finds and deletes is SysWOW64's twin.
TEST_F(SentryPurge, AFailedTurnOffStillRemovesAndRestoresNothing) {
    m.system.process32Bit = true;
    m.files.WriteText(kDllTwin, "MZ32");
    m.Fail("Wow64DisableWow64FsRedirection", ERROR_ACCESS_DENIED);
    EXPECT_EQ(0, RunAll());
    EXPECT_EQ(0u, m.CountCalls("Wow64RevertWow64FsRedirection")) << Journal();
    EXPECT_TRUE(m.spooler.monitors.empty());
    EXPECT_FALSE(m.files.Exists(kDllTwin));
    EXPECT_TRUE(m.files.Exists(kDll));
}

// Where the deletion lands: in System32 whether the program runs as the x64
// build it ships as or as an x86 build under WOW64 (its switch-off then
// takes it past the redirector); SysWOW64's file of the same name stays.
struct LandingCase { const char* name; bool process32Bit; };
class SentryPurgeLanding : public SentryPurge, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(SentryPurgeLanding, TheDllIsDeletedFromSystem32) {
    m.system.process32Bit = GetParam().process32Bit;
    m.files.WriteText(kDllTwin, "MZ32");
    EXPECT_EQ(0, RunAll());
    EXPECT_FALSE(m.files.Exists(kDll)) << Journal();
    EXPECT_TRUE(m.files.Exists(kDllTwin)) << "the SysWOW64 file of the same name was deleted";
    EXPECT_TRUE(m.spooler.monitors.empty());
    EXPECT_FALSE(m.process.FsRedirectionDisabled()) << "left off after the run";
}
INSTANTIATE_TEST_SUITE_P(Builds, SentryPurgeLanding,
                         ::testing::Values(LandingCase{"X64AsShipped", false}, LandingCase{"X86UnderWow64", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One line per stage: the start, the redirection, each half of the two
// spooler restarts, the monitor and its DLL, the exit code; and how
// SetupAPI's application log files each: a 64-bit program is expected to
// have no redirection to turn off, so that line is a stage.
const char kStopLine[] = "spooler stop passes: Spooler stopped: result 1, error 0";
const char kStartLine[] = "spooler start passes: Spooler running: result 1, error 0";
const char kRedirectionLine[] =
    "turn file-system redirection off (a 64-bit program has none): result 0, error 1 (Incorrect function.)";
const char kDllLine[] = "delete monitor DLL \"C:\\Windows\\system32\\KestraLM.dll\": result 1, error 0";

struct TraceRow {
    const char* name;
    bool monitorKnown;                   // whether the spooler has the monitor
    std::vector<std::string> expected;   // every line, the start line first
    // The lines the log files as warnings (the start line counted as 0);
    // every other one is filed as a stage.
    std::vector<size_t> warnings;
};
class SentryPurgeTrace : public SentryPurge, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(SentryPurgeTrace, SaysEachStageInOrder) {
    const TraceRow& r = GetParam();
    if (!r.monitorKnown) m.spooler.monitors.clear();
    EXPECT_EQ(0, RunAll());
    app_log::ExpectTraced(m, "sentrypurge", r.expected, r.warnings);
}

INSTANTIATE_TEST_SUITE_P(Rows, SentryPurgeTrace, ::testing::Values(
    TraceRow{"EachStage", true,
             {"start: \"KestraLM.dll\" \"KESTRA LangMon\"", kRedirectionLine, kStopLine, kStartLine,
              "delete monitor \"kestra langmon\" (Windows x64): result 1, error 0", kStopLine, kDllLine, kStartLine,
              "exit code 0"},
             {}},
    // The DLL goes all the same.
    TraceRow{"MonitorTheSpoolerDoesNotKnow", false,
             {"start: \"KestraLM.dll\" \"KESTRA LangMon\"", kRedirectionLine, kStopLine, kStartLine,
              "delete monitor \"kestra langmon\" (Windows x64): result 0, error 3000 (The specified print monitor "
              "is unknown.)",
              kStopLine, kDllLine, kStartLine, "exit code 0"},
             {4}}),
    [](const auto& info) { return std::string(info.param.name); });

// A DLL the job cannot delete now, because a reader holds it without
// sharing deletion or the system refuses it, is marked for deletion at the
// next restart; the system folder is the administrators', so the path
// cannot be swapped before then. A DLL gone in the meantime is not marked.
struct HeldCase {
    const char* name;
    void (*hold)(sim::Machine&);
    const char* deleteAnswer;             // the DLL's deletion line, after "delete monitor DLL "...": "
    const char* markLine;                 // the mark's line ("" when none is made), after "mark monitor DLL ..."
    std::vector<std::string> filed;       // the two lines' marks in SetupAPI's application log
    bool pending;                         // the deletion waits in PendingFileRenameOperations
    bool dllStays;
};
class SentryPurgeHeld : public SentryPurge, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(SentryPurgeHeld, IsMarkedForTheRestartAndTraced) {
    const HeldCase& c = GetParam();
    c.hold(m);
    EXPECT_EQ(0, RunAll());
    const auto stages = trace_lines::Stages(m, "sentrypurge");
    const std::string strDll = std::string("\"") + kDll + "\"";
    std::vector<std::string> expected{"delete monitor DLL " + strDll + ": " + c.deleteAnswer};
    if (*c.markLine) expected.push_back("mark monitor DLL " + strDll + " for deletion at the next restart: " + c.markLine);
    ASSERT_GE(stages.size(), 7u) << trace_lines::Text(stages);
    EXPECT_EQ(expected, std::vector<std::string>(stages.begin() + 6, stages.begin() + 6 + static_cast<long>(expected.size())))
        << trace_lines::Text(stages);
    EXPECT_EQ("spooler start passes: Spooler running: result 1, error 0", stages.at(6 + expected.size()))
        << "the spooler is started again after the mark";
    std::vector<std::string> filed;
    for (size_t i = 0; i < expected.size(); ++i) filed.push_back(c.filed.at(i) + expected[i]);
    const auto log = app_log::Filed(m, "sentrypurge");
    ASSERT_GE(log.size(), 6 + filed.size());
    EXPECT_EQ(filed, std::vector<std::string>(log.begin() + 6, log.begin() + 6 + static_cast<long>(filed.size())));
    EXPECT_EQ(c.pending ? pending_renames::Deletions({kDll}) : std::vector<std::string>(),
              pending_renames::Strings(m));
    EXPECT_EQ(c.dllStays, m.files.Exists(kDll));
    EXPECT_TRUE(m.spooler.monitors.empty()) << "the monitor goes all the same";
}

INSTANTIATE_TEST_SUITE_P(Rows, SentryPurgeHeld, ::testing::Values(
    HeldCase{"ReaderWithoutDeleteSharing", [](sim::Machine& machine) { machine.files.SetInUse(kDll); },
             "result 0, error 32 (The process cannot access the file because it is being used by another process.)",
             "result 1, error 0", {"! ", "! "}, true, true},
    HeldCase{"RefusedBySystem", [](sim::Machine& machine) { machine.files.SetReadOnly(kDll); },
             "result 0, error 5 (Access is denied.)", "result 1, error 0", {"! ", "! "}, true, true},
    HeldCase{"MarkRefused",
             [](sim::Machine& machine) {
                 machine.files.SetInUse(kDll);
                 machine.Fail("MoveFileExA", ERROR_ACCESS_DENIED);
             },
             "result 0, error 32 (The process cannot access the file because it is being used by another process.)",
             "result 0, error 5 (Access is denied.)", {"! ", "!!! "}, false, true},
    HeldCase{"GoneMeanwhile", [](sim::Machine& machine) { machine.Fail("DeleteFileA", ERROR_FILE_NOT_FOUND); },
             "result 0, error 2 (The system cannot find the file specified.)", "", {"! "}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A LogLevel that turns the application log off: SetupAPI writes none of
// the lines, and the run is the run it is with the log on.
TEST_F(SentryPurge, WritesNothingWhereTheApplicationLogIsOff) {
    EXPECT_EQ(0, RunAll());
    const auto withLog = trace_lines::CallsBesideTrace(m);
    ASSERT_FALSE(app_log::Entries(m).empty());
    sim::Machine off;
    sim::Use use(off);
    off.spooler.monitors.push_back({u"Kestra LangMon", u"Windows x64", u"KestraLM.dll"});
    off.files.WriteText(kDll, "MZ");
    off.registry.SetDword("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "LogLevel", 0x0000FF01);
    EXPECT_EQ(0, RunAll());
    EXPECT_FALSE(off.files.Exists(sim::ApplicationLogPath(off.system)));
    EXPECT_EQ(trace_lines::Lines(m).size(), trace_lines::Lines(off).size()) << "the debugger has every line";
    EXPECT_EQ(withLog, trace_lines::CallsBesideTrace(off));
    EXPECT_TRUE(off.Leaks().empty());
}

TEST(SentryPurgeTraceFaults, ChangeNoOutcome) {
    auto seed = [](sim::Machine& machine) {
        machine.spooler.monitors.push_back({u"Kestra LangMon", u"Windows x64", u"KestraLM.dll"});
        machine.files.WriteText(kDll, "MZ");
    };
    auto run = [] { return RunProgram(RunSentryPurge, {"KestraLM.dll", "KESTRA LangMon"}, "sentrypurge.exe"); };
    EXPECT_GT(trace_faults::ExpectNoOutcomeChange("the main run", seed, run), 8);
    auto unknown = [](sim::Machine& machine) { machine.files.WriteText(kDll, "MZ"); };
    EXPECT_GT(trace_faults::ExpectNoOutcomeChange("a monitor the spooler does not know", unknown, run), 9);
}

}  // namespace
