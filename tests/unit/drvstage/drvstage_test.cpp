// drvstage on the simulated machine: the pnputil syntax chosen by the
// version Windows reports to the program, the command text, cmd.exe started
// by its full path, hidden and waited for, pnputil started directly for a
// path cmd.exe would not pass on, impossible paths refused, exit code 1
// throughout.
#include <string>
#include <vector>

#include "drvstage.h"
#include "hostile.h"
#include "sim_test.h"

namespace {

const char kCmd[] = "C:\\Windows\\system32\\cmd.exe";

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
    const char* expected;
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
    EXPECT_EQ(c.expected, Command());
}
INSTANTIATE_TEST_SUITE_P(
    Windows, DrvStageSyntax,
    ::testing::Values(
        SyntaxCase{"Windows10WithManifest", 10, 0, 19045, 0, true,
                   "cmd.exe /C pnputil /add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install"},
        SyntaxCase{"Windows11WithManifest", 10, 0, 22631, 0, true,
                   "cmd.exe /C pnputil /add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install"},
        SyntaxCase{"Windows10ManifestWithoutIt", 10, 0, 19045, 0, false,
                   "cmd.exe /C pnputil -i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows81", 6, 3, 9600, 0, true, "cmd.exe /C pnputil -i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows8", 6, 2, 9200, 0, true, "cmd.exe /C pnputil -i -a \"C:\\Drivers\\Kestra\\kestra.inf\""},
        SyntaxCase{"Windows7ServicePack1", 6, 1, 7601, 1, true,
                   "cmd.exe /C pnputil -i -a \"C:\\Drivers\\Kestra\\kestra.inf\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrvStage, TestsTheVersionThenRunsCmdHiddenAndWaitsForIt) {
    bool staged = false;
    sim::ChildScript pnputil;
    pnputil.exitCode = 0xE0000203;   // whatever pnputil answers is not read
    pnputil.effect = [&](const sim::ProcessLaunch&) { staged = true; };
    m.process.Script(pnputil);

    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\Drivers\\k.inf"}, "drvstage.exe"));

    EXPECT_TRUE(staged) << "drvstage returned before pnputil ended";
    const std::vector<std::string> expected{"VerSetConditionMask", "VerSetConditionMask", "VerSetConditionMask",
                                            "VerifyVersionInfoW",  "GetSystemDirectoryA", "CreateProcessA",
                                            "WaitForSingleObject", "CloseHandle",         "CloseHandle"};
    EXPECT_EQ(expected, m.CallNames()) << Journal();
    // Major, then minor, then service-pack major, each "greater or equal".
    const auto masks = m.Calls("VerSetConditionMask");
    ASSERT_EQ(3u, masks.size());
    EXPECT_EQ("VerSetConditionMask(0x0, 0x2, 3) = 0x18", masks[0]->Text());
    EXPECT_EQ("VerSetConditionMask(0x18, 0x1, 3) = 0x1b", masks[1]->Text());
    EXPECT_EQ("VerSetConditionMask(0x1b, 0x20, 3) = 0x1801b", masks[2]->Text());
    EXPECT_EQ("VerifyVersionInfoW({size=284 10.0 sp0.0}, 0x23, 0x1801b) = TRUE",
              m.Calls("VerifyVersionInfoW").at(0)->Text());

    ASSERT_EQ(1u, m.process.Started().size());
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ(kCmd, l.applicationName) << "cmd.exe must not be searched for";
    EXPECT_EQ(FALSE, l.inheritHandles);
    EXPECT_EQ(0u, l.creationFlags);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_FALSE(l.hasCurrentDirectory);
    EXPECT_EQ(104u, l.startupCb);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    EXPECT_TRUE(l.waitedFor);

    const int wait = IndexOf("WaitForSingleObject");
    EXPECT_EQ("INFINITE", m.journal[wait].args[1]);
    EXPECT_EQ(m.journal[wait].args[0], m.journal[wait + 1].args[0]) << "the process handle is closed first";
}

TEST_F(DrvStage, APathWithBlanksReachesPnputilAsOneArgument) {
    const std::string path = "C:\\Program Files (x86)\\Kestra & Sons\\Driver Package\\kestra.inf";
    EXPECT_EQ(1, RunProgram(RunDrvStage, {path}));
    const std::string command = Command();
    EXPECT_EQ("cmd.exe /C pnputil /add-driver \"" + path + "\" /install", command);
    const std::string afterC = command.substr(command.find("/C ") + 3);
    EXPECT_EQ((std::vector<std::string>{"pnputil", "/add-driver", path, "/install"}), hostile::SplitCommandLine(afterC));
}

TEST_F(DrvStage, ExtraArgumentsChangeNothing) {
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf", "/force", "%TEMP%", "\""}));
    EXPECT_EQ("cmd.exe /C pnputil /add-driver \"C:\\D\\k.inf\" /install", Command());
}

TEST_F(DrvStage, NoArgumentStartsTheCommandWithEmptyQuotes) {
    EXPECT_EQ(1, RunProgram(RunDrvStage, {}));
    EXPECT_EQ("cmd.exe /C pnputil /add-driver \"\" /install", Command());
    m.system.manifestDeclaresWindows10 = false;
    m.process.launches.clear();
    EXPECT_EQ(1, RunProgram(RunDrvStage, {}));
    EXPECT_EQ("cmd.exe /C pnputil -i -a \"\"", Command());
}

TEST_F(DrvStage, AFailedStartIsSkippedSilently) {
    sim::ChildScript missing;
    missing.startError = ERROR_FILE_NOT_FOUND;
    m.process.Script(missing);
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf"}));
    EXPECT_EQ(1u, m.CountCalls("CreateProcessA"));
    EXPECT_EQ(0u, m.CountCalls("WaitForSingleObject")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("CloseHandle")) << Journal();
}

TEST_F(DrvStage, AFailedVersionCallMeansTheOlderSyntax) {
    m.Fail("VerifyVersionInfoW", ERROR_INVALID_PARAMETER);
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf"}));
    EXPECT_EQ("cmd.exe /C pnputil -i -a \"C:\\D\\k.inf\"", Command());
}

TEST_F(DrvStage, NoSystemFolderStartsNothing) {
    m.Fail("GetSystemDirectoryA", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\D\\k.inf"}));
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
}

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
    ::testing::Values(HostileCase{"QuoteThenCommand", 1252, "C:\\k.inf\" & calc.exe & \""},
                      HostileCase{"QuoteAtTheEnd", 1252, "C:\\k.inf\""},
                      HostileCase{"NewLine", 1252, "C:\\k.inf\ncalc.exe"},
                      HostileCase{"CarriageReturn", 1252, "C:\\k.inf\rcalc.exe"},
                      HostileCase{"ControlCharacter", 1252, "C:\\k\x01.inf"},
                      HostileCase{"DeleteCharacter", 1252, "C:\\k\x7f.inf"},
                      HostileCase{"LeadByteBeforeQuote", 932, "C:\\\x82\" & calc.exe & \""},
                      HostileCase{"PercentThenQuote", 1252, "C:\\50%\\k.inf\" & calc.exe & \""},
                      HostileCase{"BangThenNewLine", 1252, "C:\\!x!\\k.inf\ncalc.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FineCase {
    const char* name;
    UINT codePage;
    const char* path;
};
class DrvStageFine : public DrvStage, public ::testing::WithParamInterface<FineCase> {};

TEST_P(DrvStageFine, OrdinaryPathsAreQuotedAndStarted) {
    const FineCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {c.path}));
    EXPECT_EQ(std::string("cmd.exe /C pnputil /add-driver \"") + c.path + "\" /install", Command());
}
INSTANTIATE_TEST_SUITE_P(
    Paths, DrvStageFine,
    ::testing::Values(FineCase{"Parentheses", 1252, "C:\\Program Files (x86)\\k.inf"},
                      FineCase{"Ampersand", 1252, "C:\\R&D\\k.inf"},
                      FineCase{"Caret", 1252, "C:\\a^b\\k.inf"},
                      FineCase{"JapaneseTrailBackslash", 932, "C:\\\x83\x5C\x83\x74\x83\x67\\k.inf"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each path and what starts for it: cmd.exe with the command line as it
// always was, or, for text that cmd.exe would expand or that would escape
// the closing quote, pnputil itself, with the same arguments.
struct RouteCase {
    const char* name;
    UINT codePage;
    const char* path;
    const char* application;
    const char* commandLine;
};
class DrvStageRoute : public DrvStage, public ::testing::WithParamInterface<RouteCase> {};

const char kPnputil[] = "C:\\Windows\\system32\\pnputil.exe";

TEST_P(DrvStageRoute, StartsTheCommandThatCarriesThePathExactly) {
    const RouteCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {c.path}));
    ASSERT_EQ(1u, m.process.Started().size()) << Journal();
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ(c.application, l.applicationName);
    EXPECT_EQ(c.commandLine, l.commandLine);
    EXPECT_TRUE(l.waitedFor);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    // What pnputil's own split makes of it: the path, unchanged.
    std::string forPnputil = l.commandLine;
    if (l.applicationName == kCmd) forPnputil = forPnputil.substr(forPnputil.find("/C ") + 3);
    EXPECT_EQ((std::vector<std::string>{"pnputil", "/add-driver", c.path, "/install"}),
              hostile::SplitCommandLine(forPnputil, c.codePage))
        << l.commandLine;
}
INSTANTIATE_TEST_SUITE_P(
    Paths, DrvStageRoute,
    ::testing::Values(
        RouteCase{"Plain", 1252, "C:\\D\\k.inf", kCmd, "cmd.exe /C pnputil /add-driver \"C:\\D\\k.inf\" /install"},
        RouteCase{"Blanks", 1252, "C:\\Program Files\\Kestra Driver\\k.inf", kCmd,
                  "cmd.exe /C pnputil /add-driver \"C:\\Program Files\\Kestra Driver\\k.inf\" /install"},
        RouteCase{"PercentVariable", 1252, "C:\\%PATH%\\k.inf", kPnputil,
                  "pnputil /add-driver \"C:\\%PATH%\\k.inf\" /install"},
        RouteCase{"FiftyPercent", 1252, "C:\\Kestra 50%\\k.inf", kPnputil,
                  "pnputil /add-driver \"C:\\Kestra 50%\\k.inf\" /install"},
        RouteCase{"Bangs", 1252, "C:\\!x!\\k.inf", kPnputil, "pnputil /add-driver \"C:\\!x!\\k.inf\" /install"},
        RouteCase{"TrailingBackslash", 1252, "C:\\Drivers\\Kestra\\", kPnputil,
                  "pnputil /add-driver \"C:\\Drivers\\Kestra\\\\\" /install"},
        RouteCase{"PercentAndTrailingBackslashes", 1252, "C:\\50%\\\\", kPnputil,
                  "pnputil /add-driver \"C:\\50%\\\\\\\\\" /install"},
        RouteCase{"DoubleByteName", 932, "C:\\\x83\x5C\x83\x74\x83\x67\\k.inf", kCmd,
                  "cmd.exe /C pnputil /add-driver \"C:\\\x83\x5C\x83\x74\x83\x67\\k.inf\" /install"},
        RouteCase{"DoubleByteNameWithPercent", 932, "C:\\50%\x83\x5C", kPnputil,
                  "pnputil /add-driver \"C:\\50%\x83\x5C\" /install"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrvStage, APathForPnputilDirectlyTakesTheOlderSyntaxToo) {
    m.system.manifestDeclaresWindows10 = false;
    EXPECT_EQ(1, RunProgram(RunDrvStage, {"C:\\50%\\k.inf"}));
    ASSERT_EQ(1u, m.process.Started().size()) << Journal();
    EXPECT_EQ(kPnputil, m.process.Started()[0]->applicationName);
    EXPECT_EQ("pnputil -i -a \"C:\\50%\\k.inf\"", m.process.Started()[0]->commandLine);
}

}  // namespace
