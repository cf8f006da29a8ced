// queuerefresh on the simulated machine: argument count, job purge, the
// published INF found by its bytes, the reinstall command and how it is
// started (rundll32 and printui.dll by their full paths, never a
// look-alike), waited for within the limit and its exit code traced, the
// spooler passes around the monitor DLL copy, and text that could leave
// the quotes of printui's options.
#include <algorithm>
#include <string>
#include <vector>

#include "app_log.h"
#include "lookalikes.h"
#include "platform/childprocess.h"
#include "queuerefresh.h"
#include "sim_test.h"
#include "spooler_steps.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

const char kDriver[] = "Kestra QLX500R (QLX543R)";
const char kPackageInf[] = "C:\\Packages\\Kestra\\kestra.inf";
const char kMonitorDll[] = "C:\\Packages\\Kestra\\zephmon3.dll";
const char kInfText[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";
// rundll32 is named in the system folder; under WOW64 that name reaches the
// 32-bit one in SysWOW64.
const char kRundll32[] = "C:\\Windows\\system32\\rundll32.exe";
const char kRundll32Run[] = "C:\\Windows\\SysWOW64\\rundll32.exe";
// The program names the system folder and keeps the redirection of its
// 32-bit process: under WOW64 its copy lands in SysWOW64.
const char kNamedDll[] = "C:\\Windows\\System32\\zephmon3.dll";
const char kLandedDll[] = "C:\\Windows\\SysWOW64\\zephmon3.dll";

// Where the copy lands for a "SystemRoot" of `root`: the redirector moves
// the real Windows folder's System32 only, whatever the variable says.
std::string LandedDll(const std::string& root) {
    return root + (root == "C:\\Windows" ? "\\SysWOW64" : "\\System32") + "\\zephmon3.dll";
}

std::string Reinstall(const std::string& environment, const std::string& driver, const std::string& inf) {
    return "\"C:\\Windows\\system32\\rundll32.exe\" C:\\Windows\\system32\\printui.dll,PrintUIEntry /ia /K /h \"" +
           environment + "\" /v 3 /m \"" + driver + "\" /f \"" + inf + "\" /q";
}

// How a program started by the command splits its arguments (quotes group
// and are removed; no path here holds a backslash before a quote).
std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

class QueueRefresh : public SimTest {
protected:
    void SetUp() override {
        m.system.process32Bit = true;   // an x86 program, under WOW64 on this 64-bit Windows
        m.files.WriteText(kPackageInf, kInfText);
        m.files.WriteText(kMonitorDll, "new monitor");
    }

    int Run(std::initializer_list<std::string> args) { return RunProgram(RunQueueRefresh, args, "queuerefresh.exe"); }
    int RunDefault(const std::string& driver = kDriver) {
        return Run({driver, kPackageInf, kMonitorDll});
    }
    // The queue names OpenPrinterA was given, in call order.
    std::vector<std::string> Opened() const {
        std::vector<std::string> opened;
        for (const auto* c : m.Calls("OpenPrinterA")) opened.push_back(c->args.at(0));
        return opened;
    }

    void Publish(const std::string& name, const std::string& text, const std::string& root = "C:\\Windows") {
        m.files.WriteText(root + "\\inf\\" + name, text);
    }

    std::vector<std::string> CommandLines() const {
        std::vector<std::string> out;
        for (const auto& l : m.process.launches) out.push_back(l.commandLine);
        return out;
    }

    // With the service manager refusing every call, each SpoolerStop and
    // SpoolerStart makes one attempt, so a pass shows as three attempts:
    // "S" a stop pass (three attempts and the 1000 ms pause), "R" a start
    // pass (three attempts), "P" a started reinstall, "C" the DLL copy.
    std::string PassTrace() const {
        std::string trace;
        int attempts = 0;
        auto flushStarts = [&](int keep) {
            for (; attempts - keep >= 3; attempts -= 3) trace += 'R';
            if (attempts != keep) trace += '?';
            attempts = 0;
        };
        for (const auto& c : m.journal) {
            if (c.name == "OpenSCManagerA") {
                ++attempts;
            } else if (c.name == "Sleep" && c.args.at(0) == "1000") {
                flushStarts(3);   // the last three attempts are the stop pass's own
                trace += 'S';
            } else if (c.name == "CreateProcessA") {
                flushStarts(0);
                trace += c.result == "TRUE" ? 'P' : 'p';
            } else if (c.name == "CopyFileA") {
                flushStarts(0);
                trace += 'C';
            }
        }
        flushStarts(0);
        return trace;
    }
};

// ---- argument count ----

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
};
class QueueRefreshArgs : public QueueRefresh, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(QueueRefreshArgs, WrongCountExitsZeroTouchingNothing) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 2);
    Publish("oem1.inf", kInfText);
    std::vector<std::string> store{"queuerefresh.exe"};
    store.insert(store.end(), GetParam().args.begin(), GetParam().args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    EXPECT_EQ(0, RunQueueRefresh(static_cast<int>(store.size()), argv.data()));
    EXPECT_TRUE(trace_lines::CallsBesideTrace(m).empty()) << "calls made:" << Journal();
    EXPECT_EQ(2u, m.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_FALSE(m.files.Exists(kNamedDll));
    EXPECT_FALSE(m.files.Exists(kLandedDll));
    const std::string line = ": wants 3 arguments (driver name, package INF, monitor DLL), got " +
                             std::to_string(GetParam().args.size()) + ": nothing done";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}
INSTANTIATE_TEST_SUITE_P(
    Counts, QueueRefreshArgs,
    ::testing::Values(ArgsCase{"None", {}}, ArgsCase{"One", {kDriver}}, ArgsCase{"Two", {kDriver, kPackageInf}},
                      ArgsCase{"Four", {kDriver, kPackageInf, kMonitorDll, "extra"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the whole sequence ----

TEST_F(QueueRefresh, PurgesReinstallsHiddenThenReplacesTheMonitorDllWithTheSpoolerStopped) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 4);
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:", 5);
    Publish("oem7.inf", kInfText);
    m.files.WriteText(kLandedDll, "old monitor");

    DWORD jobsSeenByChild = 99;
    DWORD spoolerSeenByChild = 0;
    sim::ChildScript printui;
    printui.exitCode = 1;   // traced; printui documents no exit code, so the run goes on as after any end
    printui.effect = [&](const sim::ProcessLaunch&) {
        jobsSeenByChild = m.spooler.FindPrinter("POS-1")->jobs;
        spoolerSeenByChild = m.services.Spooler().state;
    };
    m.process.Script(printui);

    EXPECT_EQ(1, RunDefault());

    EXPECT_EQ(0u, jobsSeenByChild) << "the jobs must be gone before the reinstall";
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), spoolerSeenByChild);
    EXPECT_EQ(5u, m.spooler.FindPrinter("Office")->jobs) << "a printer of another driver was purged";

    ASSERT_EQ(1u, m.process.Started().size()) << Journal();
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ(Reinstall("Windows x64", kDriver, "C:\\Windows\\inf\\oem7.inf"), l.commandLine);
    EXPECT_EQ(kRundll32, l.applicationName) << "rundll32 must be named by its full path, never searched for";
    EXPECT_EQ(kRundll32Run, l.image);
    ASSERT_TRUE(l.hasCurrentDirectory);
    EXPECT_EQ("C:\\Windows\\system32", l.currentDirectory);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), l.creationFlags);
    EXPECT_FALSE(l.processAttributes || l.threadAttributes);
    EXPECT_EQ(FALSE, l.inheritHandles);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_EQ(static_cast<DWORD>(sizeof(STARTUPINFOA)), l.startupCb);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    EXPECT_TRUE(l.waitedFor);
    const int wait = IndexOf("WaitForSingleObject");
    ASSERT_GE(wait, 0);
    EXPECT_EQ(std::to_string(kToolTimeLimitMs), m.journal[wait].args[1]) << "the wait is bounded";

    EXPECT_EQ("new monitor", m.files.ReadText(kLandedDll));
    const auto copies = m.Calls("CopyFileA");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ("\"" + std::string(kMonitorDll) + "\"", copies[0]->args[0]);
    EXPECT_EQ("\"C:\\Windows\\System32\\zephmon3.dll\"", copies[0]->args[1]);
    EXPECT_EQ("0", copies[0]->args[2]) << "an existing DLL must be replaced";
    EXPECT_EQ(0u, m.CountCalls("Wow64DisableWow64FsRedirection"));

    // Restart after the reinstall, then stop, copy, start.
    EXPECT_EQ(std::string("reinstall ") + spooler_steps::kRestartSteps + " " + spooler_steps::kStopPasses + " copy " +
                  spooler_steps::kStartPasses,
              spooler_steps::Steps(m, {{"CreateProcessA", "reinstall"}, {"CopyFileA", "copy"}}))
        << Journal();
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), m.services.Spooler().state);
    size_t pauses = 0;
    for (const auto* c : m.Calls("Sleep"))
        if (c->args.at(0) == "1000") ++pauses;
    EXPECT_EQ(4u, pauses) << "one 1000 ms pause after each of the four stop passes";
}

// ---- spooler passes ----

struct PassCase {
    const char* name;
    bool targets;          // a printer uses the driver
    bool publishAny;       // some oem*.inf exists
    bool publishMatch;     // one of them equals the package INF
    bool systemRoot;       // "SystemRoot" is set
    DWORD startError;      // the reinstall fails to start with this error
    const char* trace;
    bool copied;
    const char* line = nullptr;   // a line the run leaves, when it says why a step was skipped
};
class QueueRefreshPasses : public QueueRefresh, public ::testing::WithParamInterface<PassCase> {};

TEST_P(QueueRefreshPasses, FollowTheSequence) {
    const PassCase& c = GetParam();
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:");
    if (c.targets) m.spooler.AddPrinter("POS-1", kDriver, "USB001", 1);
    if (c.publishAny) Publish("oem1.inf", std::string(kInfText) + ";");
    if (c.publishMatch) Publish("oem2.inf", kInfText);
    Publish("machine.inf", kInfText);   // not an oem*.inf: never a candidate
    if (!c.systemRoot) m.system.UnsetEnv("SystemRoot");
    if (c.startError) {
        sim::ChildScript failing;
        failing.startError = c.startError;
        m.process.Script(failing);
    }
    m.Fail("OpenSCManagerA", ERROR_ACCESS_DENIED);

    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ(c.trace, PassTrace()) << Journal();
    EXPECT_EQ(c.copied, m.files.Exists(kLandedDll));
    if (c.line) {
        const std::string line = std::string(": ") + c.line;
        EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueRefreshPasses,
    ::testing::Values(
        PassCase{"MatchAndStartedReinstall", true, true, true, true, 0, "PSSRRSSCRR", true},
        PassCase{"NoMatch", true, true, false, true, 0, "SSCRR", true,
                 "no published INF has the bytes of \"C:\\Packages\\Kestra\\kestra.inf\": no reinstall"},
        PassCase{"ReinstallFailsToStart", true, true, true, true, ERROR_FILE_NOT_FOUND, "pSSCRR", true},
        PassCase{"NoOemInfAtAll", true, false, false, true, 0, "", false,
                 "no published INF (oem*.inf) in \"C:\\Windows\\inf\": the driver stays as it is"},
        PassCase{"NoTargetPrinters", false, true, true, true, 0, "", false},
        PassCase{"NoSystemRoot", true, true, true, false, 0, "", false,
                 "read SystemRoot: result 0, error 203 (The system could not find the environment option that was "
                 "entered.)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueRefresh, WithoutSystemRootTheRunEndsAtTheReadAndSearchesNoFolder) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 1);
    Publish("oem2.inf", kInfText);
    m.system.UnsetEnv("SystemRoot");
    EXPECT_EQ(1, RunDefault());
    const auto stages = trace_lines::Stages(m, "queuerefresh");
    EXPECT_NE(stages.end(), std::find(stages.begin(), stages.end(),
                                      "read SystemRoot: result 0, error 203 (The system could not find the "
                                      "environment option that was entered.)"));
    // no INF folder is made up from an empty root
    for (const auto& line : stages) EXPECT_EQ(std::string::npos, line.find("published INF")) << line;
    EXPECT_EQ(0u, m.CountCalls("FindFirstFileA")) << Journal();
}

TEST_F(QueueRefresh, WithoutAnyPrinterTheCollectionIsTriedThreeTimesAndNothingElseRuns) {
    Publish("oem1.inf", kInfText);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ(6u, m.CountCalls("EnumPrintersA")) << "three collections of two calls each";
    for (const char* call : {"OpenPrinterA", "GetEnvironmentVariableA", "FindFirstFileA", "OpenSCManagerA",
                             "CreateProcessA", "CopyFileA", "RegOpenKeyExA"})
        EXPECT_EQ(0u, m.CountCalls(call)) << call << Journal();
}

TEST_F(QueueRefresh, PrintersOfOtherDriversOnlyAreCollectedOnce) {
    m.spooler.AddPrinter("POS-1", "Kestra QLX500r (QLX543R)", "USB001", 3);   // differs in one letter's case
    Publish("oem1.inf", kInfText);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ(2u, m.CountCalls("EnumPrintersA"));
    EXPECT_EQ(3u, m.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_EQ(0u, m.CountCalls("CopyFileA"));
}

// ---- job purge ----

TEST_F(QueueRefresh, EveryTargetIsVisitedInThreePassesAndOnlyQueuesWithJobsArePurged) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 0);
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:", 2);
    m.spooler.AddPrinter("POS-2", kDriver, "USB002", 3);
    EXPECT_EQ(1, RunDefault());   // no published INF: the purge alone
    EXPECT_EQ((std::vector<std::string>{"\"POS-1\"", "\"POS-2\"", "\"POS-1\"", "\"POS-2\"", "\"POS-1\"", "\"POS-2\""}),
              Opened());
    EXPECT_EQ(6u, m.CountCalls("ClosePrinter"));
    EXPECT_EQ(12u, m.CountCalls("GetPrinterA")) << "a size query and a read per visit";
    EXPECT_EQ(1u, m.CountCalls("SetPrinterA")) << "only while the queue still reports jobs" << Journal();
    EXPECT_EQ(0u, m.spooler.FindPrinter("POS-2")->jobs);
    EXPECT_EQ(2u, m.spooler.FindPrinter("Office")->jobs);
}

TEST_F(QueueRefresh, APrinterThatCannotBeOpenedIsPassedOverAndTheSequenceGoesOn) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 1).refuseOpen = true;
    m.spooler.AddPrinter("POS-2", kDriver, "USB002", 3);
    Publish("oem1.inf", kInfText);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ((std::vector<std::string>{"\"POS-1\"", "\"POS-2\"", "\"POS-1\"", "\"POS-2\"", "\"POS-1\"", "\"POS-2\""}),
              Opened())
        << Journal();
    EXPECT_EQ(1u, m.CountCalls("SetPrinterA"));
    EXPECT_EQ(0u, m.spooler.FindPrinter("POS-2")->jobs) << "the printer after it was not purged";
    EXPECT_EQ(1u, m.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_EQ(1u, m.process.Started().size()) << "the reinstall must still run";
    EXPECT_EQ("new monitor", m.files.ReadText(kLandedDll));
}

TEST_F(QueueRefresh, ARecordThatCannotBeReadPassesOverThatPrinter) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 1);
    m.spooler.AddPrinter("POS-2", kDriver, "USB002", 3);
    m.Fail("GetPrinterA", ERROR_ACCESS_DENIED, 2);   // the read of the first visit
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ((std::vector<std::string>{"\"POS-1\"", "\"POS-2\"", "\"POS-1\"", "\"POS-2\"", "\"POS-1\"", "\"POS-2\""}),
              Opened())
        << Journal();
    EXPECT_EQ(0u, m.spooler.FindPrinter("POS-1")->jobs);
    EXPECT_EQ(0u, m.spooler.FindPrinter("POS-2")->jobs);
}

TEST_F(QueueRefresh, EveryQueueOfTheDriverIsPurgedAlsoBeyond255) {
    for (int i = 0; i < 260; ++i) m.spooler.AddPrinter("POS-" + std::to_string(i), kDriver, "USB001", i >= 255 ? 1 : 0);
    EXPECT_EQ(1, RunDefault());
    for (int i = 255; i < 260; ++i)
        EXPECT_EQ(0u, m.spooler.FindPrinter("POS-" + std::to_string(i))->jobs) << "POS-" << i;
    EXPECT_EQ(3u * 260u, m.CountCalls("OpenPrinterA"));
}

// ---- where the monitor DLL lands ----

struct LandingCase {
    const char* name;
    bool windows64Bit;
    const char* replaced;   // the file the copy overwrote
    const char* untouched;  // its twin, left as it was
};
class QueueRefreshLanding : public QueueRefresh, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(QueueRefreshLanding, TheCopyGoesWhereTheRedirectionOfItsProcessSendsIt) {
    const LandingCase& c = GetParam();
    m.system.windows64Bit = c.windows64Bit;
    m.files.WriteText(kNamedDll, "System32 monitor");
    m.files.WriteText(kLandedDll, "SysWOW64 monitor");
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    Publish("oem1.inf", kInfText);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ("new monitor", m.files.ReadText(c.replaced)) << Journal();
    EXPECT_NE("new monitor", m.files.ReadText(c.untouched)) << c.untouched << " was overwritten";
    EXPECT_EQ(0u, m.CountCalls("Wow64DisableWow64FsRedirection"));
}
INSTANTIATE_TEST_SUITE_P(Machines, QueueRefreshLanding,
                         ::testing::Values(LandingCase{"Wow64", true, kLandedDll, kNamedDll},
                                           LandingCase{"Windows32Bit", false, kNamedDll, kLandedDll}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the published INF ----

struct InfCase {
    const char* name;
    std::string package;
    std::vector<std::pair<std::string, std::string>> published;   // name, content
    const char* match;                                             // "" when none matches
};
class QueueRefreshInf : public QueueRefresh, public ::testing::WithParamInterface<InfCase> {};

TEST_P(QueueRefreshInf, TheFirstIdenticalCopyInSearchOrderIsUsed) {
    const InfCase& c = GetParam();
    m.files.WriteText(kPackageInf, c.package);
    for (const auto& f : c.published) Publish(f.first, f.second);
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    EXPECT_EQ(1, RunDefault());
    const std::string match = c.match;
    if (match.empty()) {
        EXPECT_TRUE(m.process.launches.empty()) << Journal();
    } else {
        EXPECT_EQ(std::vector<std::string>{Reinstall("Windows x64", kDriver, "C:\\Windows\\inf\\" + match)},
                  CommandLines());
    }
    EXPECT_EQ(1u, m.CountCalls("FindFirstFileA"));
    EXPECT_EQ("\"C:\\Windows\\inf\\oem*.inf\"", m.Calls("FindFirstFileA").at(0)->args.at(0));
    EXPECT_EQ(1u, m.CountCalls("FindClose"));
    EXPECT_TRUE(m.files.Exists(kLandedDll)) << "candidates existed; the copy must run";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueRefreshInf,
    ::testing::Values(
        InfCase{"FirstOfTwoIdentical",
                kInfText,
                {{"oem2.inf", kInfText}, {"oem10.inf", kInfText}, {"oem1.inf", "[Version]\r\n"}},
                "oem10.inf"},
        InfCase{"OneByteLongerDoesNotMatch", kInfText, {{"oem1.inf", std::string(kInfText) + "x"}}, ""},
        InfCase{"OneByteShorterDoesNotMatch", kInfText,
                {{"oem1.inf", std::string(kInfText).substr(0, sizeof kInfText - 2)}}, ""},
        InfCase{"LongerSkippedShorterSkippedEqualFound", kInfText,
                {{"oem1.inf", std::string(kInfText) + "x"},
                 {"oem2.inf", "[Version]"},
                 {"oem3.inf", kInfText}},
                "oem3.inf"},
        InfCase{"LastByteDiffers", "abc", {{"oem4.inf", "abd"}}, ""},
        InfCase{"EmptyMatchesEmpty", "", {{"oem1.inf", "x"}, {"oem5.inf", ""}}, "oem5.inf"},
        InfCase{"EmptyPackageAgainstNonEmpty", "", {{"oem1.inf", "x"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueRefresh, AMissingPackageInfMatchesNothingButTheCopyRuns) {
    m.files.Remove(kPackageInf);
    Publish("oem1.inf", "");
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    EXPECT_EQ(1, RunDefault());
    EXPECT_TRUE(m.process.launches.empty()) << Journal();
    EXPECT_EQ("new monitor", m.files.ReadText(kLandedDll));
}

// ---- the environment named in the command ----

struct EnvironmentCase {
    const char* name;
    bool windows64Bit;
    bool hasIsWow64Process;
    const char* environment;
};
class QueueRefreshEnvironment : public QueueRefresh, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(QueueRefreshEnvironment, NamedByWhatIsWow64ProcessSays) {
    const EnvironmentCase& c = GetParam();
    m.system.windows64Bit = c.windows64Bit;
    m.system.hasIsWow64Process = c.hasIsWow64Process;
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    Publish("oem3.inf", kInfText);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ(std::vector<std::string>{Reinstall(c.environment, kDriver, "C:\\Windows\\inf\\oem3.inf")},
              CommandLines());
}
INSTANTIATE_TEST_SUITE_P(Machines, QueueRefreshEnvironment,
                         ::testing::Values(EnvironmentCase{"Wow64", true, true, "Windows x64"},
                                           EnvironmentCase{"Windows32Bit", false, true, "Windows NT x86"},
                                           EnvironmentCase{"NoIsWow64Process", true, false, "Windows NT x86"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- look-alikes ----

TEST_F(QueueRefresh, NoLookAlikeInTheCurrentFolderOrOnPathIsStarted) {
    const std::vector<std::string> planted = lookalikes::Plant(m);
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    Publish("oem1.inf", kInfText);
    for (bool windows64Bit : {true, false}) {
        m.system.windows64Bit = windows64Bit;
        EXPECT_EQ(1, RunDefault());
    }
    const auto started = m.process.Started();
    ASSERT_EQ(2u, started.size()) << Journal();
    EXPECT_EQ("", lookalikes::StartedAmong(m, planted));
    EXPECT_EQ(kRundll32Run, started[0]->image) << "the 32-bit rundll32 under WOW64";
    EXPECT_EQ(kRundll32, started[1]->image) << "the only rundll32 on 32-bit Windows";
    for (const auto* l : started) {
        EXPECT_EQ("C:\\Windows\\system32", l->currentDirectory);
        EXPECT_EQ("C:\\Windows\\system32\\printui.dll,PrintUIEntry", SplitArguments(l->commandLine).at(1))
            << "printui.dll must be named by its full path";
    }
}

// ---- text on printui's command line ----

// printui.dll reads its options its own way: text that could leave the
// plain quotes of an option, and a system folder that could not stand
// unquoted before rundll32's comma, start nothing; the rest of the run goes
// on as without a match.
struct HostileCase {
    const char* name;
    std::string driver;
    std::string windowsDirectory;
    UINT codePage;
    const char* landed;   // where the monitor DLL copy lands ("SystemRoot" stays C:\Windows)
    const char* line;     // why nothing was started
};
const char kNotOnTheCommandLine[] =
    "the driver name or the INF path cannot go on printui's command line: nothing started";
class QueueRefreshHostile : public QueueRefresh, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(QueueRefreshHostile, StartsNothingAndGoesOnAsWithoutAMatch) {
    const HostileCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    m.system.windowsDirectory = c.windowsDirectory;
    m.spooler.AddPrinter("POS-1", c.driver, "USB001", 2);
    Publish("oem1.inf", kInfText);
    m.Fail("OpenSCManagerA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, RunDefault(c.driver));
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
    EXPECT_EQ(0u, m.spooler.FindPrinter("POS-1")->jobs) << "the purge must still run";
    EXPECT_EQ("SSCRR", PassTrace());
    EXPECT_EQ("new monitor", m.files.ReadText(c.landed));
    const std::string line = std::string(": reinstall: ") + c.line;
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}
INSTANTIATE_TEST_SUITE_P(
    Texts, QueueRefreshHostile,
    ::testing::Values(HostileCase{"QuoteInDriverName", "Kestra \" /f C:\\x.inf \"", "C:\\Windows", 1252, kLandedDll,
                                  kNotOnTheCommandLine},
                      HostileCase{"TabInDriverName", "Kestra\tQLX", "C:\\Windows", 1252, kLandedDll, kNotOnTheCommandLine},
                      HostileCase{"LineBreakInDriverName", "Kestra\r\ncalc", "C:\\Windows", 1252, kLandedDll,
                                  kNotOnTheCommandLine},
                      HostileCase{"TrailingBackslashInDriverName", "Kestra QLX\\", "C:\\Windows", 1252, kLandedDll,
                                  kNotOnTheCommandLine},
                      HostileCase{"BlankInSystemFolder", kDriver, "C:\\Windows Server", 1252, kNamedDll,
                                  "the system folder \"C:\\Windows Server\\system32\" holds a blank or a comma: nothing started"},
                      HostileCase{"CommaInSystemFolder", kDriver, "C:\\Win,dows", 1252, kNamedDll,
                                  "the system folder \"C:\\Win,dows\\system32\" holds a blank or a comma: nothing started"}),
    [](const auto& info) { return std::string(info.param.name); });

// rundll32 is started by its full path only: without the system folder the
// reinstall starts nothing, and the run goes on to the copy.
TEST_F(QueueRefresh, WithoutTheSystemFolderNothingIsStarted) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    Publish("oem1.inf", kInfText);
    m.Fail("GetSystemDirectoryA", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
    EXPECT_EQ("new monitor", m.files.ReadText(kLandedDll));
    const std::string line = ": reinstall: read the system folder: result 0, error 8 (Not enough memory resources are "
                             "available to process this command.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

// What cmd.exe would have expanded is plain text to printui.dll now.
struct CarriedCase {
    const char* name;
    std::string driver;
    std::string systemRoot;
};
class QueueRefreshCarried : public QueueRefresh, public ::testing::WithParamInterface<CarriedCase> {};

TEST_P(QueueRefreshCarried, ReachesPrintUIUnchanged) {
    const CarriedCase& c = GetParam();
    m.system.SetEnv("SystemRoot", c.systemRoot);
    m.files.MakeFolder(c.systemRoot + "\\System32");
    m.spooler.AddPrinter("POS-1", c.driver, "USB001");
    Publish("oem1.inf", kInfText, c.systemRoot);
    EXPECT_EQ(1, RunDefault(c.driver));
    const std::string inf = c.systemRoot + "\\inf\\oem1.inf";
    ASSERT_EQ(std::vector<std::string>{Reinstall("Windows x64", c.driver, inf)}, CommandLines()) << Journal();
    EXPECT_EQ((std::vector<std::string>{kRundll32, "C:\\Windows\\system32\\printui.dll,PrintUIEntry", "/ia", "/K",
                                        "/h", "Windows x64", "/v", "3", "/m", c.driver, "/f", inf, "/q"}),
              SplitArguments(CommandLines()[0]));
    EXPECT_EQ("new monitor", m.files.ReadText(LandedDll(c.systemRoot)));
}
INSTANTIATE_TEST_SUITE_P(
    Texts, QueueRefreshCarried,
    ::testing::Values(CarriedCase{"PercentInDriverName", "Kestra %COMSPEC%", "C:\\Windows"},
                      CarriedCase{"BangInDriverName", "Kestra !X!", "C:\\Windows"},
                      CarriedCase{"PercentInInfPath", kDriver, "C:\\Win%TEMP%dows"},
                      CarriedCase{"BangInInfPath", kDriver, "C:\\Win!x!dows"},
                      CarriedCase{"BlanksParenthesesAmpersand", kDriver, "C:\\Program Files (x86) & Co\\Windows"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- print speed on every path ----

TEST_F(QueueRefresh, PrintSpeedIsRemappedAlsoWhenNoPublishedInfExists) {
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1\\PrinterDriverData";
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    m.registry.SetDword(key, "PrintSpeed", 1);
    EXPECT_EQ(1, RunDefault());
    EXPECT_EQ(2u, m.registry.GetDword(key, "PrintSpeed")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("CopyFileA"));
}

TEST_F(QueueRefresh, PrintSpeedIsRemappedLastAfterTheCopy) {
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1\\PrinterDriverData";
    m.spooler.AddPrinter("POS-1", "Kestra QLX600R (QLX647R)", "USB001");
    m.registry.SetDword(key, "PrintSpeed", 2);
    Publish("oem1.inf", kInfText);
    EXPECT_EQ(1, RunDefault("Kestra QLX600R (QLX647R)"));
    EXPECT_EQ(3u, m.registry.GetDword(key, "PrintSpeed"));
    EXPECT_GT(IndexOf("RegSetValueExA"), IndexOf("CopyFileA")) << Journal();
    EXPECT_GT(IndexOf("RegOpenKeyExA"), IndexOf("StartServiceA", IndexOf("CopyFileA")));
}

// ---- handles ----

// A wait that fails has not seen printui end: it is ended, and the run
// goes on as after a failed start (no restart for a reinstall whose end is
// not known).
TEST_F(QueueRefresh, AFailedWaitEndsTheChildAndClosesItsHandles) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 1);
    Publish("oem1.inf", kInfText);
    m.Fail("WaitForSingleObject", ERROR_INVALID_HANDLE);
    m.Fail("OpenSCManagerA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, RunDefault());
    const int wait = IndexOf("WaitForSingleObject");
    ASSERT_GE(wait, 0) << Journal();
    ASSERT_LT(static_cast<size_t>(wait + 3), m.journal.size());
    std::vector<std::string> after;
    for (size_t i = wait + 1; i < m.journal.size() && after.size() < 3; ++i)
        if (!trace_lines::IsTraceCall(m.journal, i) && m.journal[i].name != "FormatMessageA")
            after.push_back(m.journal[i].name);
    EXPECT_EQ((std::vector<std::string>{"TerminateProcess", "CloseHandle", "CloseHandle"}), after) << Journal();
    EXPECT_EQ(0u, m.CountCalls("GetExitCodeProcess")) << "no exit code is read from a child whose end was not seen";
    EXPECT_EQ("PSSCRR", PassTrace()) << "no restart after a reinstall whose end was not seen";
    // SimTest's tear-down fails the test for any handle or heap block left open.
}

// printui documents no exit codes: whatever rundll32 answers is traced as
// it is, and a reinstall that ended is followed by the spooler's restart.
// One that never ends (a dialog nobody in session 0 can close) is ended at
// the limit on the virtual clock, and the run goes on as after a failed
// start: no restart, then the DLL copy between the stop and start passes.
struct PrintuiExitRow {
    const char* name;
    DWORD exitCode;
    bool neverEnds;
    std::vector<std::string> lines;   // after the reinstall's start
    const char* passes;
};
class QueueRefreshPrintuiExit : public QueueRefresh, public ::testing::WithParamInterface<PrintuiExitRow> {};

TEST_P(QueueRefreshPrintuiExit, IsTracedAndTheRunGoesOn) {
    const PrintuiExitRow& r = GetParam();
    m.spooler.AddPrinter("POS-1", kDriver, "USB001", 1);
    Publish("oem1.inf", kInfText);
    sim::ChildScript printui;
    printui.exitCode = r.exitCode;
    if (r.neverEnds) printui.runsForMs = INFINITE;
    m.process.Script(printui);
    m.Fail("OpenSCManagerA", ERROR_ACCESS_DENIED);
    const ULONGLONG t0 = m.system.uptimeMs;

    EXPECT_EQ(1, RunDefault());

    const auto stages = trace_lines::Stages(m, "queuerefresh");
    size_t run = 0;
    while (run < stages.size() && stages[run].rfind("run \"", 0) != 0) ++run;
    ASSERT_LT(run + r.lines.size(), stages.size()) << trace_lines::Text(stages);
    EXPECT_EQ(r.lines, std::vector<std::string>(stages.begin() + run + 1, stages.begin() + run + 1 + r.lines.size()))
        << trace_lines::Text(stages);
    EXPECT_EQ(r.passes, PassTrace()) << Journal();
    EXPECT_EQ("new monitor", m.files.ReadText(kLandedDll)) << "the copy runs either way";
    ASSERT_EQ(1u, m.process.Started().size());
    EXPECT_TRUE(m.process.Started()[0]->finished) << "no printui outlives the run";
    EXPECT_EQ(r.neverEnds, m.process.Started()[0]->terminated);
    // The service manager's refusals cost no time; the four stop passes
    // pause 1000 ms each.
    EXPECT_LE(m.system.uptimeMs - t0, static_cast<ULONGLONG>(kToolTimeLimitMs) + 4 * 1000) << "ended within the limit";
}
INSTANTIATE_TEST_SUITE_P(
    Answers, QueueRefreshPrintuiExit,
    ::testing::Values(
        PrintuiExitRow{"Zero", 0, false, {"rundll32.exe ended: exit code 0"}, "PSSRRSSCRR"},
        PrintuiExitRow{"NoMoreItems", ERROR_NO_MORE_ITEMS, false, {"rundll32.exe ended: exit code 259"},
                       "PSSRRSSCRR"},
        PrintuiExitRow{"RebootRequired", ERROR_SUCCESS_REBOOT_REQUIRED, false,
                       {"rundll32.exe ended: exit code 3010"}, "PSSRRSSCRR"},
        PrintuiExitRow{"RebootInitiated", ERROR_SUCCESS_REBOOT_INITIATED, false,
                       {"rundll32.exe ended: exit code 1641"}, "PSSRRSSCRR"},
        PrintuiExitRow{"SetupApiCode", 0xE000023D, false, {"rundll32.exe ended: exit code 0xE000023D"},
                       "PSSRRSSCRR"},
        PrintuiExitRow{"One", 1, false, {"rundll32.exe ended: exit code 1"}, "PSSRRSSCRR"},
        PrintuiExitRow{"NeverEnds", 0, true,
                       {"rundll32.exe has not ended after 600 seconds", "end rundll32.exe: result 1, error 0"},
                       "PSSCRR"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- trace ----

// The machine of a whole upgrade: one printer of the driver with jobs and
// the old print speed, its package published, the old monitor DLL.
void SeedUpgrade(sim::Machine& machine) {
    machine.system.process32Bit = true;
    machine.files.WriteText(kPackageInf, kInfText);
    machine.files.WriteText(kMonitorDll, "new monitor");
    machine.spooler.AddPrinter("POS-1", kDriver, "USB001", 2);
    machine.registry.SetDword(
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1\\PrinterDriverData", "PrintSpeed", 1);
    machine.files.WriteText("C:\\Windows\\inf\\oem7.inf", kInfText);
    machine.files.WriteText(kLandedDll, "old monitor");
}

// The lines of the upgrade above, the copy's as `copyLine` says.
std::vector<std::string> UpgradeStages(const std::string& copyLine) {
    const std::string strStop = "spooler stop passes: Spooler stopped: result 1, error 0";
    const std::string strStart = "spooler start passes: Spooler running: result 1, error 0";
    return {"start: \"Kestra QLX500R (QLX543R)\" \"C:\\Packages\\Kestra\\kestra.inf\" "
            "\"C:\\Packages\\Kestra\\zephmon3.dll\"",
            "printers using the driver: 1 of 1 local printers: result 1, error 0",
            "purge the 2 jobs of queue \"POS-1\": result 1, error 0",
            "\"C:\\Packages\\Kestra\\kestra.inf\" is published as \"C:\\Windows\\inf\\oem7.inf\"",
            "run \"C:\\Windows\\system32\\rundll32.exe\" C:\\Windows\\system32\\printui.dll,PrintUIEntry /ia /K /h "
            "\"Windows x64\" /v 3 /m \"Kestra QLX500R (QLX543R)\" /f \"C:\\Windows\\inf\\oem7.inf\" /q: result 1, "
            "error 0",
            "rundll32.exe ended: exit code 0",
            strStop,
            strStart,
            strStop,
            "copy \"C:\\Packages\\Kestra\\zephmon3.dll\" to \"C:\\Windows\\System32\\zephmon3.dll\": " + copyLine,
            strStart,
            "print speed of \"POS-1\": 1 to 2: result 1, error 0",
            "exit code 1"};
}

struct TraceRow {
    const char* name;
    const char* failedCopy;   // CopyFileA's failure as the error text of the trace shows it; nullptr: none
    DWORD copyError;
    // The lines SetupAPI's application log files as warnings (the start
    // line counted as 0); every other one is filed as a stage.
    std::vector<size_t> warnings;
};
class QueueRefreshTrace : public QueueRefresh, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(QueueRefreshTrace, SaysEachStageInOrder) {
    const TraceRow& r = GetParam();
    SeedUpgrade(m);
    if (r.failedCopy) m.Fail("CopyFileA", r.copyError);
    EXPECT_EQ(1, RunDefault());
    const std::vector<std::string> expected = UpgradeStages(r.failedCopy ? r.failedCopy : "result 1, error 0");
    app_log::ExpectTraced(m, "queuerefresh", expected, r.warnings);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueueRefreshTrace, ::testing::Values(
    TraceRow{"EachStage", nullptr, 0, {}},
    TraceRow{"CopyThatFails",
             "result 0, error 32 (The process cannot access the file because it is being used by another process.)",
             ERROR_SHARING_VIOLATION, {9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueueRefreshTraceFaults, ChangeNoOutcome) {
    auto run = [] { return RunProgram(RunQueueRefresh, {kDriver, kPackageInf, kMonitorDll}, "queuerefresh.exe"); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the main run", SeedUpgrade, run), 12);
    auto failing = [](sim::Machine& machine) {
        SeedUpgrade(machine);
        machine.Fail("CopyFileA", ERROR_SHARING_VIOLATION);
        machine.Fail("RegSetValueExA", ERROR_ACCESS_DENIED);
    };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("a run whose copy and remap fail", failing, run), 14);
}

}  // namespace
