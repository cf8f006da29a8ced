// The driver-store package removal: the published INF told by its bytes,
// pnputil's syntax by the Windows version and build the manifest lets the
// program see, pnputil by its full path in the system folder (never a
// look-alike), hidden and waited for within the limit, its answer in the
// trace, and nothing started for text that could not go on the command
// line as one argument.
#include <string>
#include <vector>

#include "DriverStorePackage.h"
#include "hostile.h"
#include "lookalikes.h"
#include "platform/childprocess.h"
#include "sim_test.h"
#include "trace_lines.h"

namespace {

const char kPackage[] = "C:\\Drivers\\Kestra\\kestra.inf";
const char kContent[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";
const char kPnputil[] = "C:\\Windows\\system32\\pnputil.exe";
// How the command line names pnputil: its full path, quoted.
const std::string kStart = std::string("\"") + kPnputil + "\" ";

class DriverStore : public SimTest {
protected:
    void SetUp() override { m.files.WriteText(kPackage, kContent); }
    static std::string Inf(const std::string& name) { return "C:\\Windows\\inf\\" + name; }
    void Windows81() {
        m.system.osMajorVersion = 6;
        m.system.osMinorVersion = 3;
        m.system.osBuildNumber = 9600;
    }
    std::vector<std::string> CommandLines() const {
        std::vector<std::string> v;
        for (const auto* l : m.process.Started()) v.push_back(l->commandLine);
        return v;
    }
    std::string Started() const {
        std::string s;
        for (const auto& c : CommandLines()) s += "\n  " + c;
        return s.empty() ? " (nothing)" : s;
    }
};

TEST_F(DriverStore, DeletesTheFirstOfTwoIdenticalCopiesByFullPathOnWindows10) {
    m.files.WriteText(Inf("oem1.inf"), "[Version]\r\nClass=Image\r\n");
    m.files.WriteText(Inf("oem3.inf"), kContent);
    m.files.WriteText(Inf("oem7.inf"), kContent);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ(kStart + "/delete-driver \"C:\\Windows\\inf\\oem3.inf\"", CommandLines()[0]);
}

TEST_F(DriverStore, GivesTheFileNameAloneWithTheOlderSyntaxBeforeWindows10) {
    Windows81();
    m.files.WriteText(Inf("oem12.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ(kStart + "-d \"oem12.inf\"", CommandLines()[0]);
}

// Windows 10 shows its version only to a program whose manifest declares it.
TEST_F(DriverStore, WithoutTheWindows10DeclarationTheOlderSyntaxIsUsed) {
    m.system.manifestDeclaresWindows10 = false;
    m.files.WriteText(Inf("oem2.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ(kStart + "-d \"oem2.inf\"", CommandLines()[0]);
}

TEST_F(DriverStore, AsksForWindows10Build14393OrLaterWithTheFourFieldsTogether) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    const auto verify = m.Calls("VerifyVersionInfoW");
    ASSERT_EQ(1u, verify.size()) << Journal();
    EXPECT_EQ("{size=284 10.0.14393 sp0.0}", verify[0]->args.at(0));
    // VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_BUILDNUMBER
    EXPECT_EQ("0x27", verify[0]->args.at(1)) << verify[0]->Text();
    const auto masks = m.Calls("VerSetConditionMask");
    ASSERT_EQ(4u, masks.size()) << Journal();
    for (const auto* c : masks) EXPECT_EQ("3", c->args.back()) << "VER_GREATER_EQUAL: " << c->Text();
}

// pnputil has /delete-driver from Windows 10 version 1607 (build 14393) on;
// the first two builds of Windows 10 and every older Windows have only -d,
// which takes the published name alone.
struct BuildRow {
    const char* name;
    DWORD major, minor, build;
    const char* arguments;   // what follows pnputil's quoted path
};
class DriverStoreBuild : public DriverStore, public ::testing::WithParamInterface<BuildRow> {};

TEST_P(DriverStoreBuild, PicksTheSyntaxPnputilHas) {
    const BuildRow& r = GetParam();
    m.system.osMajorVersion = r.major;
    m.system.osMinorVersion = r.minor;
    m.system.osBuildNumber = r.build;
    m.files.WriteText(Inf("oem4.inf"), kContent);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ(kStart + r.arguments, CommandLines()[0]);
    ASSERT_EQ(1u, m.Calls("VerifyVersionInfoW").size()) << Journal();
    EXPECT_EQ("0x27", m.Calls("VerifyVersionInfoW")[0]->args.at(1)) << "the build is part of the test";
}
INSTANTIATE_TEST_SUITE_P(Rows, DriverStoreBuild, ::testing::Values(
    BuildRow{"Windows10Build10240", 10, 0, 10240, "-d \"oem4.inf\""},
    BuildRow{"Windows10Build10586", 10, 0, 10586, "-d \"oem4.inf\""},
    BuildRow{"Windows10Version1607", 10, 0, 14393, "/delete-driver \"C:\\Windows\\inf\\oem4.inf\""},
    BuildRow{"Windows10Version22H2", 10, 0, 19045, "/delete-driver \"C:\\Windows\\inf\\oem4.inf\""},
    BuildRow{"Windows11", 10, 0, 22631, "/delete-driver \"C:\\Windows\\inf\\oem4.inf\""},
    BuildRow{"Windows81", 6, 3, 9600, "-d \"oem4.inf\""}),
    [](const auto& info) { return std::string(info.param.name); });

// What pnputil answered to the deletion, in the trace: its exit code with
// what pnputil documents it to mean (the system's text for any other), a
// restart it asks for, and that the package may stay when it was not
// deleted (a device still using it answers 0xE000023D). A pnputil that
// never ends is ended at the limit on the virtual clock, and the removal
// returns as after a failed start.
struct DeleteExitRow {
    const char* name;
    DWORD exitCode;
    bool neverEnds;
    std::vector<std::string> lines;   // after pnputil's start
};
const char kMayStay[] = "driver-store package: \"C:\\Windows\\inf\\oem5.inf\" may stay in the driver store: "
                        "pnputil's own lines are in %SystemRoot%\\INF\\setupapi.dev.log";
class DriverStoreExit : public DriverStore, public ::testing::WithParamInterface<DeleteExitRow> {};

TEST_P(DriverStoreExit, IsTracedAndTheRemovalReturns) {
    const DeleteExitRow& r = GetParam();
    m.files.WriteText(Inf("oem5.inf"), kContent);
    sim::ChildScript pnputil;
    pnputil.exitCode = r.exitCode;
    if (r.neverEnds) pnputil.runsForMs = INFINITE;
    m.process.Script(pnputil);
    const ULONGLONG t0 = m.system.uptimeMs;

    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));

    EXPECT_EQ(r.lines, trace_lines::AfterToolStart(m)) << trace_lines::Text(trace_lines::Lines(m));
    ASSERT_EQ(1u, m.process.Started().size());
    EXPECT_TRUE(m.process.Started()[0]->finished) << "no pnputil outlives the removal";
    EXPECT_EQ(r.neverEnds, m.process.Started()[0]->terminated);
    EXPECT_LE(m.system.uptimeMs - t0, static_cast<ULONGLONG>(kToolTimeLimitMs)) << "ended within the limit";
}
INSTANTIATE_TEST_SUITE_P(
    Answers, DriverStoreExit,
    ::testing::Values(
        DeleteExitRow{"Done", 0, false, {"pnputil.exe ended: exit code 0 (done)"}},
        DeleteExitRow{"NoMoreItems", ERROR_NO_MORE_ITEMS, false,
                      {"pnputil.exe ended: exit code 259 (no device matched the package, or the devices it matched "
                       "have a better or newer driver)",
                       kMayStay}},
        DeleteExitRow{"RestartNeeded", ERROR_SUCCESS_REBOOT_REQUIRED, false,
                      {"pnputil.exe ended: exit code 3010 (done, and Windows must restart to finish)",
                       "restart needed: pnputil.exe has done its work, and Windows must restart to finish it"}},
        DeleteExitRow{"RestartStarted", ERROR_SUCCESS_REBOOT_INITIATED, false,
                      {"pnputil.exe ended: exit code 1641 (done, and a restart of Windows is under way)",
                       "restart started: pnputil.exe has started a restart of Windows to finish its work"}},
        DeleteExitRow{"InUseByDevices", 0xE000023D, false,
                      {"pnputil.exe ended: exit code 0xE000023D (no system text)", kMayStay}},
        DeleteExitRow{"IncorrectFunction", 1, false,
                      {"pnputil.exe ended: exit code 1 (Incorrect function.)", kMayStay}},
        DeleteExitRow{"NeverEnds", 0, true,
                      {"pnputil.exe has not ended after 600 seconds", "end pnputil.exe: result 1, error 0",
                       kMayStay}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverStore, RunsPnputilByItsFullPathHiddenAndWaitsForIt) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    bool bChildRan = false;
    sim::ChildScript child;
    child.effect = [&](const sim::ProcessLaunch&) { bChildRan = true; };
    m.process.Script(child);

    RemoveDriverStorePackage(kPackage);

    EXPECT_TRUE(bChildRan) << "returned before pnputil had run to its end";
    const auto started = m.process.Started();
    ASSERT_EQ(1u, started.size());
    const sim::ProcessLaunch& l = *started[0];
    EXPECT_EQ(kPnputil, l.applicationName) << "never a pnputil found by search";
    EXPECT_EQ(kPnputil, l.image);
    EXPECT_EQ(kStart + "/delete-driver \"C:\\Windows\\inf\\oem1.inf\"", l.commandLine);
    ASSERT_TRUE(l.hasCurrentDirectory);
    EXPECT_EQ("C:\\Windows\\system32", l.currentDirectory);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), l.creationFlags);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_EQ(sizeof(STARTUPINFOA), l.startupCb);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    EXPECT_FALSE(l.inheritHandles);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_TRUE(l.waitedFor);
    const auto waits = m.Calls("WaitForSingleObject");
    ASSERT_EQ(1u, waits.size()) << Journal();
    EXPECT_EQ(std::to_string(kToolTimeLimitMs), waits[0]->args.at(1)) << "the wait is bounded";
    // The files of the search were closed before the start; what is closed
    // after the wait are the process and thread handles.
    int nClosedAfterWait = 0;
    for (int i = IndexOf("WaitForSingleObject"); i >= 0; i = IndexOf("CloseHandle", i + 1)) ++nClosedAfterWait;
    EXPECT_EQ(3, nClosedAfterWait) << "the wait, then two handles closed:" << Journal();
}

struct NoStartRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;   // path, content
    const char* package;
    const char* line;   // the trace line that says why
};
class DriverStoreNoStart : public DriverStore, public ::testing::WithParamInterface<NoStartRow> {};

TEST_P(DriverStoreNoStart, StartsNothing) {
    for (const auto& f : GetParam().files) m.files.WriteText(f.first, f.second);
    EXPECT_EQ(1, RemoveDriverStorePackage(GetParam().package));
    EXPECT_TRUE(CommandLines().empty()) << "started:" << Started();
    const std::string line = std::string(": driver-store package: ") + GetParam().line;
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

const char kNoEqualCopy[] = "no published INF has the bytes of \"C:\\Drivers\\Kestra\\kestra.inf\": nothing to delete";
const char kNoCopy[] = "no published INF (oem*.inf) in \"C:\\Windows\\inf\": nothing to delete";

INSTANTIATE_TEST_SUITE_P(Rows, DriverStoreNoStart, ::testing::Values(
    NoStartRow{"CopyOneByteLonger", {{"C:\\Windows\\inf\\oem1.inf", std::string(kContent) + "\n"}}, kPackage,
               kNoEqualCopy},
    NoStartRow{"CopyOneByteShorter", {{"C:\\Windows\\inf\\oem1.inf", std::string(kContent, sizeof kContent - 2)}},
               kPackage, kNoEqualCopy},
    NoStartRow{"PackageInfMissing", {{"C:\\Windows\\inf\\oem1.inf", kContent}}, "C:\\Drivers\\Kestra\\missing.inf",
               "no published INF has the bytes of \"C:\\Drivers\\Kestra\\missing.inf\": nothing to delete"},
    NoStartRow{"EmptyPackagePath", {{"C:\\Windows\\inf\\oem1.inf", kContent}}, "",
               "no published INF has the bytes of \"\": nothing to delete"},
    NoStartRow{"NoPublishedInf", {{"C:\\Windows\\inf\\kestra.inf", kContent}}, kPackage, kNoCopy},
    NoStartRow{"InfFolderMissing", {}, kPackage, kNoCopy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverStore, WithoutSystemRootSearchesNothingAndStartsNothing) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    m.system.UnsetEnv("SystemRoot");
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    EXPECT_EQ(0u, m.CountCalls("FindFirstFileA")) << Journal();
    EXPECT_TRUE(CommandLines().empty()) << Started();
    const std::string line = ": driver-store package: read SystemRoot: result 0, error 203 (The system could not find the "
                             "environment option that was entered.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

// pnputil is started by its full path only: without the system folder
// nothing is started, and the trace says why.
TEST_F(DriverStore, WithoutTheSystemFolderStartsNothing) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    m.Fail("GetSystemDirectoryA", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
    const std::string line = ": driver-store package: read the system folder: result 0, error 8 (Not enough memory "
                             "resources are available to process this command.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

TEST_F(DriverStore, NoLookAlikeInTheCurrentFolderOrOnPathIsStarted) {
    const std::vector<std::string> planted = lookalikes::Plant(m);
    m.files.WriteText(Inf("oem1.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    Windows81();
    RemoveDriverStorePackage(kPackage);
    ASSERT_EQ(2u, m.process.Started().size()) << Journal();
    EXPECT_EQ("", lookalikes::StartedAmong(m, planted));
    for (const auto* l : m.process.Started()) {
        EXPECT_EQ(kPnputil, l->image) << l->commandLine;
        EXPECT_EQ("C:\\Windows\\system32", l->currentDirectory);
    }
}

// What cmd.exe would have expanded is plain text to pnputil: the published
// INF reaches it as one argument, unchanged, in either syntax.
struct NameRow {
    const char* name;
    const char* systemRoot;
    const char* publishedName;
    bool windows10;
    const char* argument;   // what pnputil's split gives it after the command
};
class DriverStoreNames : public DriverStore, public ::testing::WithParamInterface<NameRow> {};

TEST_P(DriverStoreNames, ReachPnputilExactly) {
    const NameRow& r = GetParam();
    if (!r.windows10) Windows81();
    m.system.SetEnv("SystemRoot", r.systemRoot);
    m.files.WriteText(std::string(r.systemRoot) + "\\inf\\" + r.publishedName, kContent);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ((std::vector<std::string>{kPnputil, r.windows10 ? "/delete-driver" : "-d", r.argument}),
              hostile::SplitCommandLine(CommandLines()[0]))
        << CommandLines()[0];
}

INSTANTIATE_TEST_SUITE_P(Rows, DriverStoreNames, ::testing::Values(
    NameRow{"PercentInSystemRoot", "C:\\Win%ComSpec%", "oem1.inf", true, "C:\\Win%ComSpec%\\inf\\oem1.inf"},
    NameRow{"BangInSystemRoot", "C:\\Win!x!", "oem1.inf", true, "C:\\Win!x!\\inf\\oem1.inf"},
    NameRow{"PercentInPublishedName", "C:\\Windows", "oem%PATH%.inf", true, "C:\\Windows\\inf\\oem%PATH%.inf"},
    NameRow{"PercentInPublishedNameOlderSyntax", "C:\\Windows", "oem%PATH%.inf", false, "oem%PATH%.inf"},
    NameRow{"BangInPublishedNameOlderSyntax", "C:\\Windows", "oem!x!.inf", false, "oem!x!.inf"},
    NameRow{"BlankInSystemRoot", "C:\\My Windows", "oem1.inf", true, "C:\\My Windows\\inf\\oem1.inf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverStore, AProcessThatCannotStartIsSkipped) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    m.Fail("CreateProcessA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    EXPECT_EQ(0u, m.CountCalls("WaitForSingleObject")) << Journal();
    EXPECT_EQ(1u, m.CountCalls("CreateProcessA")) << "tried once, not retried" << Journal();
}

}  // namespace
