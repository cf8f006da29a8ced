// drvstage on the simulated machine: the pnputil syntax chosen by the
// version Windows reports to the program, the command text, pnputil started
// by its full path in the system folder (never a look-alike from the
// current folder or PATH), hidden and waited for within the limit, how it
// ended in the trace, the path handed over as one argument, impossible
// paths refused, exit code 1 throughout.
#include <algorithm>
#include <string>
#include <vector>

#include "app_log.h"
#include "drvstage.h"
#include "hostile.h"
#include "lookalikes.h"
#include "platform/childprocess.h"
#include "sim_test.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

const char kPnputil[] = "C:\\Windows\\system32\\pnputil.exe";
// How the command line names pnputil: its full path, quoted.
const std::string kStart = std::string("\"") + kPnputil + "\" ";
// How the trace names its start.
const std::string kRun = "run " + kStart;
const std::string kSyntaxLine = "Windows 10 build 14393 or later: yes, so pnputil's /add-driver syntax";

class DrvStage : public SimTest {
protected:
    // The one started command line; "" (and a failure) when not exactly one.
    std::string Command() {
        const auto started = m.process.Started();
        EXPECT_EQ(1u, started.size()) << Journal();
        return started.size() == 1 ? started[0]->commandLine : "";
    }
};

struct SyntaxCase {
    const char* name;
    DWORD major, minor, build;
    WORD servicePack;
    bool declares10;
    const char* arguments;   // what follows pnputil's quoted path
};
class DrvStageSyntax : public DrvStage, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(DrvStageSyntax, PicksTheSyntaxOfTheReportedWindows) {
    const SyntaxCase& c = GetParam();
    m.system.osMajorVersion = c.major;
    m.system.osMinorVersion = c.minor;
    m.system.osBuildNumber = c.build;
    m.system.osServicePackMajor = c.servicePack;
    m.system.manifestDeclaresWindows10 = c.declares10;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\Drivers\\Kestra\\kestra.inf"}, "drvstage.exe"));
    EXPECT_EQ(kStart + c.arguments, Command());
    // The version test asks for 10.0, service pack 0 and build 14393 at least.
    ASSERT_EQ(1u, m.Calls("VerifyVersionInfoW").size()) << Journal();
    EXPECT_EQ("{size=284 10.0.14393 sp0.0}", m.Calls("VerifyVersionInfoW")[0]->args.at(0));
    EXPECT_EQ("0x27", m.Calls("VerifyVersionInfoW")[0]->args.at(1));
}
INSTANTIATE_TEST_SUITE_P(
    Windows, DrvStageSyntax,
    ::testing::Values(
        SyntaxCase{"Windows10WithManifest", 10, 0, 19045, 0, true,
                   "/add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install"},
        SyntaxCase{"Windows11WithManifest", 10, 0, 22631, 0, true,
                   "/add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install"},
        // pnputil has /add-driver from version 1607 (build 14393) on; the
        // first two builds of Windows 10 have only -i -a.
        SyntaxCase{"Windows10Version1607", 10, 0, 14393, 0, true,
                   "/add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install"},
        SyntaxCase{"Windows10Build10586", 10, 0, 10586, 0, true, "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows10Build10240", 10, 0, 10240, 0, true, "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows10ManifestWithoutIt", 10, 0, 19045, 0, false, "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows81", 6, 3, 9600, 0, true, "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows8", 6, 2, 9200, 0, true, "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows7ServicePack1", 6, 1, 7601, 1, true, "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrvStage, TestsTheVersionThenRunsPnputilHiddenAndWaitsForIt) {
    bool staged = false;
    sim::ChildScript pnputil;
    pnputil.effect = [&](const sim::ProcessLaunch&) { staged = true; };
    m.process.Script(pnputil);

    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\Drivers\\k.inf"}, "drvstage.exe"));

    EXPECT_TRUE(staged) << "drvstage returned before pnputil ended";
    const std::vector<std::string> expected{
        "VerSetConditionMask", "VerSetConditionMask", "VerSetConditionMask", "VerSetConditionMask",
        "VerifyVersionInfoW",  "GetSystemDirectoryA", "CreateProcessA",      "WaitForSingleObject",
        "GetExitCodeProcess",  "CloseHandle",         "CloseHandle"};
    EXPECT_EQ(expected, trace_lines::CallsBesideTrace(m)) << Journal();
    // Major, then minor, then service-pack major, then the build, each
    // "greater or equal".
    const auto masks = m.Calls("VerSetConditionMask");
    ASSERT_EQ(4u, masks.size());
    EXPECT_EQ("VerSetConditionMask(0x0, 0x2, 3) = 0x18", masks[0]->Text());
    EXPECT_EQ("VerSetConditionMask(0x18, 0x1, 3) = 0x1b", masks[1]->Text());
    EXPECT_EQ("VerSetConditionMask(0x1b, 0x20, 3) = 0x1801b", masks[2]->Text());
    EXPECT_EQ("VerSetConditionMask(0x1801b, 0x4, 3) = 0x180db", masks[3]->Text());
    EXPECT_EQ("VerifyVersionInfoW({size=284 10.0.14393 sp0.0}, 0x27, 0x180db) = TRUE",
              m.Calls("VerifyVersionInfoW").at(0)->Text());

    ASSERT_EQ(1u, m.process.Started().size());
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ(kPnputil, l.applicationName) << "pnputil must not be searched for";
    EXPECT_EQ(kPnputil, l.image);
    EXPECT_EQ(kStart + "/add-driver \"C:\\Drivers\\k.inf\" /install", l.commandLine);
    ASSERT_TRUE(l.hasCurrentDirectory);
    EXPECT_EQ("C:\\Windows\\system32", l.currentDirectory);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), l.creationFlags);
    EXPECT_EQ(FALSE, l.inheritHandles);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_EQ(104u, l.startupCb);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    EXPECT_TRUE(l.waitedFor);

    const int wait = IndexOf("WaitForSingleObject");
    EXPECT_EQ(std::to_string(kToolTimeLimitMs), m.journal[wait].args[1]) << "the wait is bounded";
    EXPECT_EQ(m.journal[wait].args[0], m.journal[IndexOf("CloseHandle", wait)].args[0])
        << "the process handle is closed first";
}

TEST_F(DrvStage, NoLookAlikeInTheCurrentFolderOrOnPathIsStarted) {
    const std::vector<std::string> planted = lookalikes::Plant(m);
    for (bool windows10 : {true, false}) {
        m.system.manifestDeclaresWindows10 = windows10;
        EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\Drivers\\k.inf"}));
    }
    ASSERT_EQ(2u, m.process.Started().size()) << Journal();
    EXPECT_EQ("", lookalikes::StartedAmong(m, planted));
    for (const auto* l : m.process.Started()) {
        EXPECT_EQ(kPnputil, l->image) << l->commandLine;
        EXPECT_EQ("C:\\Windows\\system32", l->currentDirectory);
    }
}

TEST_F(DrvStage, APathWithBlanksReachesPnputilAsOneArgument) {
    const std::string path = "C:\\Program Files (x86)\\Kestra & Sons\\Driver Package\\kestra.inf";
    EXPECT_EQ(1, RunProgram(RunDrvStage, {path}));
    const std::string command = Command();
    EXPECT_EQ(kStart + "/add-driver \"" + path + "\" /install", command);
    EXPECT_EQ((std::vector<std::string>{kPnputil, "/add-driver", path, "/install"}), hostile::SplitCommandLine(command));
}

TEST_F(DrvStage, ExtraArgumentsChangeNothing) {
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf", "/force", "%TEMP%", "\""}));
    EXPECT_EQ(kStart + "/add-driver \"C:\\D\\k.inf\" /install", Command());
}

TEST_F(DrvStage, NoArgumentStartsTheCommandWithEmptyQuotes) {
    EXPECT_EQ(1, RunProgram(RunDrvStage, {}));
    EXPECT_EQ(kStart + "/add-driver \"\" /install", Command());
    m.system.manifestDeclaresWindows10 = false;
    m.process.launches.clear();
    EXPECT_EQ(1, RunProgram(RunDrvStage, {}));
    EXPECT_EQ(kStart + "-i -a \"\"", Command());
}

TEST_F(DrvStage, AFailedStartIsTracedAndNothingWaitedFor) {
    sim::ChildScript missing;
    missing.startError = ERROR_FILE_NOT_FOUND;
    m.process.Script(missing);
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf"}));
    EXPECT_EQ(1u, m.CountCalls("CreateProcessA"));
    EXPECT_EQ(0u, m.CountCalls("WaitForSingleObject")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("CloseHandle")) << Journal();
    const auto stages = trace_lines::Stages(m, "drvstage");
    ASSERT_EQ(4u, stages.size()) << trace_lines::Text(stages);
    EXPECT_EQ(kRun + "/add-driver \"C:\\D\\k.inf\" /install: result 0, error 2 (The system cannot find the file "
              "specified.)", stages[2]);
    EXPECT_EQ("exit code 1", stages[3]);
}

// What pnputil answered, in the trace: its exit code with what pnputil
// documents it to mean (the system's text for any other), a restart it
// asks for, and where to look when the package may not be staged. The
// program's own exit code stays 1. A pnputil that never ends (a prompt
// nobody in session 0 can answer) is ended at the limit on the virtual
// clock, and the program goes on to its end.
struct ExitRow {
    const char* name;
    DWORD exitCode;
    bool neverEnds;
    std::vector<std::string> lines;   // after pnputil's start, before "exit code 1"
    std::vector<size_t> warnings;     // which of them the application log files as warnings
};
const char kDevLog[] = "the driver package may not be in the driver store: pnputil's own lines are in "
                       "%SystemRoot%\\INF\\setupapi.dev.log";
class DrvStageExit : public DrvStage, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(DrvStageExit, IsTracedAndTheRunEnds) {
    const ExitRow& r = GetParam();
    sim::ChildScript pnputil;
    pnputil.exitCode = r.exitCode;
    if (r.neverEnds) pnputil.runsForMs = INFINITE;
    m.process.Script(pnputil);
    const ULONGLONG t0 = m.system.uptimeMs;

    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\Drivers\\k.inf"}, "drvstage.exe"));

    std::vector<std::string> expected{"start: \"C:\\Drivers\\k.inf\"", kSyntaxLine,
                                      kRun + "/add-driver \"C:\\Drivers\\k.inf\" /install: result 1, error 0"};
    expected.insert(expected.end(), r.lines.begin(), r.lines.end());
    expected.push_back("exit code 1");
    const auto stages = trace_lines::Stages(m, "drvstage");
    EXPECT_EQ(expected, stages) << trace_lines::Text(stages);
    // An answer that leaves the package unstaged is a warning in the log;
    // done, with or without a restart, is a stage.
    std::vector<std::pair<size_t, std::string>> marks;
    for (size_t i : r.warnings) marks.emplace_back(3 + i, "! ");
    EXPECT_EQ(app_log::AsFiled(expected, marks), app_log::Filed(m, "drvstage"));
    ASSERT_EQ(1u, m.process.Started().size());
    EXPECT_TRUE(m.process.Started()[0]->finished) << "no pnputil outlives the run";
    EXPECT_EQ(r.neverEnds, m.process.Started()[0]->terminated);
    EXPECT_LE(m.system.uptimeMs - t0, static_cast<ULONGLONG>(kToolTimeLimitMs)) << "ended within the limit";
}
INSTANTIATE_TEST_SUITE_P(
    Answers, DrvStageExit,
    ::testing::Values(
        ExitRow{"Done", 0, false, {"pnputil.exe ended: exit code 0 (done)"}},
        ExitRow{"NoDeviceMatched", ERROR_NO_MORE_ITEMS, false,
                {"pnputil.exe ended: exit code 259 (no device matched the package, or the devices it matched have a "
                 "better or newer driver)"}},
        ExitRow{"RestartNeeded", ERROR_SUCCESS_REBOOT_REQUIRED, false,
                {"pnputil.exe ended: exit code 3010 (done, and Windows must restart to finish)",
                 "restart needed: pnputil.exe has done its work, and Windows must restart to finish it"}},
        ExitRow{"RestartStarted", ERROR_SUCCESS_REBOOT_INITIATED, false,
                {"pnputil.exe ended: exit code 1641 (done, and a restart of Windows is under way)",
                 "restart started: pnputil.exe has started a restart of Windows to finish its work"}},
        ExitRow{"InUseByDevices", 0xE000023D, false,
                {"pnputil.exe ended: exit code 0xE000023D (no system text)", kDevLog},
                {0, 1}},
        ExitRow{"IncorrectFunction", 1, false, {"pnputil.exe ended: exit code 1 (Incorrect function.)", kDevLog},
                {0, 1}},
        // A code of the low 16 bits reads in decimal, one with a bit above them in hexadecimal.
        ExitRow{"LargestDecimalCode", 0xFFFF, false, {"pnputil.exe ended: exit code 65535 (no system text)", kDevLog},
                {0, 1}},
        ExitRow{"SmallestHexadecimalCode", 0x10000, false,
                {"pnputil.exe ended: exit code 0x00010000 (no system text)", kDevLog}, {0, 1}},
        // A text with an insert is shown as the system keeps it.
        ExitRow{"TextWithAnInsert", 193, false,   // ERROR_BAD_EXE_FORMAT
                {"pnputil.exe ended: exit code 193 (%1 is not a valid Win32 application.)", kDevLog}, {0, 1}},
        ExitRow{"NeverEnds", 0, true,
                {"pnputil.exe has not ended after 600 seconds", "end pnputil.exe: result 1, error 0", kDevLog},
                {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrvStageTraceFaults, ChangeNoOutcome) {
    auto run = [] { return RunProgram(RunDrvStage, {"C:\\Drivers\\k.inf"}, "drvstage.exe"); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the main run", [](sim::Machine&) {}, run), 4);
    auto missing = [](sim::Machine& machine) {
        sim::ChildScript script;
        script.startError = ERROR_FILE_NOT_FOUND;
        machine.process.Script(script);
    };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("pnputil missing", missing, run), 5);
}

TEST_F(DrvStage, AFailedVersionCallMeansTheOlderSyntax) {
    m.Fail("VerifyVersionInfoW", ERROR_INVALID_PARAMETER);
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf"}));
    EXPECT_EQ(kStart + "-i -a \"C:\\D\\k.inf\"", Command());
}

// One line per stage: the start, the syntax the version test chose, the
// start of pnputil with its whole command, how pnputil ended, the exit
// code; or, before pnputil, why nothing was started. A path that cannot go
// on the command line is refused before the system folder is read.
struct TraceRow {
    const char* name;
    const char* path;
    DWORD systemFolderError;             // the program's GetSystemDirectoryA fails with it; 0: none
    bool readsFolder;                    // whether the program asks for the system folder
    bool started;                        // whether pnputil was started
    std::vector<std::string> expected;   // every line, the start line first
    // The lines SetupAPI's application log files as warnings (the start
    // line counted as 0); every other one is filed as a stage.
    std::vector<size_t> warnings;
};
class DrvStageTrace : public DrvStage, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(DrvStageTrace, SaysEachStageInOrder) {
    const TraceRow& r = GetParam();
    // The first call is the trace's own, for SetupAPI's application log.
    if (r.systemFolderError) m.Fail("GetSystemDirectoryA", r.systemFolderError, 2);
    EXPECT_EQ(1, RunProgram(RunDrvStage, {r.path}, "drvstage.exe"));
    const auto calls = trace_lines::CallsBesideTrace(m);
    EXPECT_EQ(r.readsFolder ? 1 : 0, std::count(calls.begin(), calls.end(), "GetSystemDirectoryA")) << Journal();
    EXPECT_EQ(r.started ? 1u : 0u, m.CountCalls("CreateProcessA")) << Journal();
    app_log::ExpectTraced(m, "drvstage", r.expected, r.warnings);
}

const char kNoMemory[] = "result 0, error 8 (Not enough memory resources are available to process this command.)";

INSTANTIATE_TEST_SUITE_P(Rows, DrvStageTrace, ::testing::Values(
    TraceRow{"EachStage", "C:\\Drivers\\k.inf", 0, true, true,
             {"start: \"C:\\Drivers\\k.inf\"", kSyntaxLine,
              kRun + "/add-driver \"C:\\Drivers\\k.inf\" /install: result 1, error 0",
              "pnputil.exe ended: exit code 0 (done)", "exit code 1"},
             {}},
    TraceRow{"RefusedPath", "C:\\D\\a\"b.inf", 0, false, false,
             {"start: \"C:\\D\\a\"b.inf\"", kSyntaxLine,
              "package path cannot go on pnputil's command line: nothing started", "exit code 1"},
             {}},
    TraceRow{"NoSystemFolder", "C:\\D\\k.inf", ERROR_NOT_ENOUGH_MEMORY, true, false,
             {"start: \"C:\\D\\k.inf\"", kSyntaxLine, std::string("read the system folder: ") + kNoMemory,
              "exit code 1"},
             {2}},
    // The refusal comes first: the folder is not read for a path that
    // could not go on the command line anyway.
    TraceRow{"RefusedPathAndNoSystemFolder", "C:\\D\\a\"b.inf", ERROR_NOT_ENOUGH_MEMORY, false, false,
             {"start: \"C:\\D\\a\"b.inf\"", kSyntaxLine,
              "package path cannot go on pnputil's command line: nothing started", "exit code 1"},
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text no Windows path holds, which would let the rest out of the argument.
struct HostileCase {
    const char* name;
    UINT codePage;
    const char* path;
};
class DrvStageHostile : public DrvStage, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(DrvStageHostile, StartsNothingAndStillAnswersOne) {
    const HostileCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {c.path}));
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
    EXPECT_TRUE(m.process.launches.empty());
}
INSTANTIATE_TEST_SUITE_P(
    Paths, DrvStageHostile,
    ::testing::Values(HostileCase{"QuoteThenArguments", 1252, "C:\\k.inf\" /delete-driver oem1.inf \""},
                      HostileCase{"QuoteAtTheEnd", 1252, "C:\\k.inf\""},
                      HostileCase{"NewLine", 1252, "C:\\k.inf\ncalc.exe"},
                      HostileCase{"CarriageReturn", 1252, "C:\\k.inf\rcalc.exe"},
                      HostileCase{"ControlCharacter", 1252, "C:\\k\x01.inf"},
                      HostileCase{"DeleteCharacter", 1252, "C:\\k\x7f.inf"},
                      HostileCase{"LeadByteBeforeQuote", 932, "C:\\\x82\" /force \""},
                      HostileCase{"LeadByteAtTheEnd", 932, "C:\\k\x82"},
                      HostileCase{"PercentThenQuote", 1252, "C:\\50%\\k.inf\" & calc.exe & \""}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever a path can hold reaches pnputil as one argument, unchanged: what
// cmd.exe would have expanded ('%', '!') is plain text now, and backslashes
// before the closing quote are doubled for pnputil's own split.
struct PathCase {
    const char* name;
    UINT codePage;
    const char* path;
    const char* arguments;   // what follows pnputil's quoted path
};
class DrvStagePath : public DrvStage, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DrvStagePath, ReachesPnputilExactly) {
    const PathCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {c.path}));
    const std::string command = Command();
    EXPECT_EQ(kStart + c.arguments, command);
    EXPECT_EQ((std::vector<std::string>{kPnputil, "/add-driver", c.path, "/install"}),
              hostile::SplitCommandLine(command, c.codePage))
        << command;
}
INSTANTIATE_TEST_SUITE_P(
    Paths, DrvStagePath,
    ::testing::Values(
        PathCase{"Plain", 1252, "C:\\D\\k.inf", "/add-driver \"C:\\D\\k.inf\" /install"},
        PathCase{"BlanksAndParentheses", 1252, "C:\\Program Files (x86)\\k.inf",
                 "/add-driver \"C:\\Program Files (x86)\\k.inf\" /install"},
        PathCase{"AmpersandAndCaret", 1252, "C:\\R&D\\a^b\\k.inf", "/add-driver \"C:\\R&D\\a^b\\k.inf\" /install"},
        PathCase{"PercentVariable", 1252, "C:\\%PATH%\\k.inf", "/add-driver \"C:\\%PATH%\\k.inf\" /install"},
        PathCase{"FiftyPercent", 1252, "C:\\Kestra 50%\\k.inf", "/add-driver \"C:\\Kestra 50%\\k.inf\" /install"},
        PathCase{"Bangs", 1252, "C:\\!x!\\k.inf", "/add-driver \"C:\\!x!\\k.inf\" /install"},
        PathCase{"TrailingBackslash", 1252, "C:\\Drivers\\Kestra\\",
                 "/add-driver \"C:\\Drivers\\Kestra\\\\\" /install"},
        PathCase{"PercentAndTrailingBackslashes", 1252, "C:\\50%\\\\", "/add-driver \"C:\\50%\\\\\\\\\" /install"},
        PathCase{"DoubleByteName", 932, "C:\\\x83\x5C\x83\x74\x83\x67\\k.inf",
                 "/add-driver \"C:\\\x83\x5C\x83\x74\x83\x67\\k.inf\" /install"},
        PathCase{"DoubleByteNameEndingInTrailBackslash", 932, "C:\\50%\x83\x5C",
                 "/add-driver \"C:\\50%\x83\x5C\" /install"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrvStage, TheOlderSyntaxCarriesThePathTheSameWay) {
    m.system.manifestDeclaresWindows10 = false;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\50%\\"}));
    const std::string command = Command();
    EXPECT_EQ(kStart + "-i -a \"C:\\50%\\\\\"", command);
    EXPECT_EQ((std::vector<std::string>{kPnputil, "-i", "-a", "C:\\50%\\"}), hostile::SplitCommandLine(command));
}

}  // namespace
