// guidepath on the simulated machine: the folder chosen for the user's
// locale, the value written and where it lands.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app_log.h"
#include "guidepath.h"
#include "sim_test.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

const char kKey[] = "SOFTWARE\\Orvanta\\Lumacrest";
const std::string kKey64 = std::string("HKLM\\") + kKey;
const std::string kKey32 = std::string("HKLM\\SOFTWARE\\Wow6432Node\\Orvanta\\Lumacrest");

class GuidePath : public SimTest {
protected:
    int Run(std::initializer_list<std::string> args) {
        const int rc = RunProgram(RunGuidePath, args, "guidepath.exe");
        EXPECT_EQ(0, rc) << "guidepath always exits with 0";
        return rc;
    }
    std::string HelpPath() const { return m.registry.GetString(kKey64, "HelpPath"); }
};

struct LocaleCase {
    const char* name;
    LCID lcid;
    const char* expected;
};

class HelpFolder : public GuidePath, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(HelpFolder, FollowsTheUserLocale) {
    const LocaleCase& c = GetParam();
    m.system.userLcid = c.lcid;
    Run({kKey, "C:\\Program Files\\Orvanta\\Help\\", ""});
    EXPECT_EQ(std::string("C:\\Program Files\\Orvanta\\Help\\") + c.expected, HelpPath()) << Journal();
    EXPECT_EQ(1u, m.CountCalls("GetUserDefaultLCID"));
}

INSTANTIATE_TEST_SUITE_P(Values, HelpFolder,
                         ::testing::Values(LocaleCase{"Japanese", 0x0411, "ja"},
                                           LocaleCase{"GermanListedButDisabled", 0x0407, "en"},
                                           LocaleCase{"EnglishNotListed", 0x0409, "en"},
                                           LocaleCase{"GermanAustriaNotListed", 0x0C07, "en"},
                                           LocaleCase{"JapaneseOtherSort", 0x00010411, "en"},
                                           LocaleCase{"SpanishModernDisabled", 0x0C0A, "en"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GuidePath, JoinsTheThreePartsWithNothingAdded) {
    m.system.userLcid = 0x0411;
    Run({kKey, "C:\\Help", "\\index.chm"});
    EXPECT_EQ("C:\\Helpja\\index.chm", HelpPath());
}

TEST_F(GuidePath, OneArgumentWritesTheFolderAlone) {
    Run({kKey});
    EXPECT_EQ("en", HelpPath()) << Journal();
}

TEST_F(GuidePath, ExtraArgumentsAreIgnored) {
    Run({kKey, "a\\", "\\b", "extra", "more"});
    EXPECT_EQ("a\\en\\b", HelpPath());
}

TEST_F(GuidePath, WritesRegSzCountingTheTerminatingZero) {
    Run({kKey, "C:\\Help\\", ""});
    const auto sets = m.Calls("RegSetValueExA");
    ASSERT_EQ(1u, sets.size()) << Journal();
    EXPECT_EQ("\"HelpPath\"", sets[0]->args[1]);
    EXPECT_EQ("1", sets[0]->args[2]) << "expected REG_SZ";
    EXPECT_EQ(std::to_string(std::strlen("C:\\Help\\en") + 1), sets[0]->args[3]) << "byte count must include the zero";
    // Stored with its terminator and nothing after it.
    const sim::RegValue* v = m.registry.Key(kKey64)->FindValue(u"HelpPath");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(2 * (std::strlen("C:\\Help\\en") + 1), v->data.size());
    EXPECT_EQ(0, v->data[v->data.size() - 2] | v->data[v->data.size() - 1]);
}

TEST_F(GuidePath, LandsInThe64BitViewEvenForA32BitCaller) {
    m.system.process32Bit = true;   // the flag, not the caller's bitness, picks the view
    Run({kKey, "x\\", ""});
    EXPECT_EQ("x\\en", HelpPath()) << Journal();
    EXPECT_FALSE(m.registry.HasKey(kKey32)) << "the key was made in the 32-bit view";
    const auto creates = m.Calls("RegCreateKeyExA");
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ("HKLM", creates[0]->args[0]);
    EXPECT_EQ("0xf013f", creates[0]->args[4]);
}

TEST_F(GuidePath, ExistingKeyKeepsItsOtherValues) {
    m.registry.SetString(kKey64, "Version", "3.1");
    m.registry.SetString(kKey64, "HelpPath", "old");
    m.registry.Create(kKey64 + "\\Sub");
    Run({kKey, "new\\", ""});
    EXPECT_EQ("new\\en", HelpPath());
    EXPECT_EQ("3.1", m.registry.GetString(kKey64, "Version"));
    EXPECT_TRUE(m.registry.HasKey(kKey64 + "\\Sub"));
    EXPECT_EQ(2u, m.registry.Key(kKey64)->values.size());
}

TEST_F(GuidePath, KeyThatCannotBeCreatedWritesNothing) {
    m.Fail("RegCreateKeyExA", ERROR_ACCESS_DENIED);
    Run({kKey, "x\\", ""});
    EXPECT_FALSE(m.registry.HasKey(kKey64));
    EXPECT_EQ(0u, m.CountCalls("RegSetValueExA")) << Journal();
}

TEST_F(GuidePath, FailedWriteStillClosesTheKey) {
    m.Fail("RegSetValueExA", ERROR_ACCESS_DENIED);
    Run({kKey, "x\\", ""});
    EXPECT_FALSE(m.registry.HasValue(kKey64, "HelpPath"));
    EXPECT_EQ(1u, m.CountCalls("RegCloseKey")) << Journal();
}

// Without a key path the value would be written on HKEY_LOCAL_MACHINE itself.
TEST_F(GuidePath, NoKeyPathTouchesNothing) {
    Run({});
    Run({"", "x\\", ""});
    EXPECT_EQ(0u, m.CountCalls("RegCreateKeyExA") + m.CountCalls("RegSetValueExA")) << Journal();
    EXPECT_TRUE(m.registry.hklm->values.empty());
}

// The user's locale travels with a machine described in JSON.
TEST_F(GuidePath, UserLocaleIsSavedAndLoaded) {
    m.system.userLcid = 0x0411;
    sim::Machine copy;
    copy.LoadJson(m.SaveJson());
    EXPECT_EQ(0x0411u, copy.system.userLcid);
    sim::Machine fresh;
    fresh.LoadJson(R"({"system": {"ansiCodePage": 1252}})");
    EXPECT_EQ(0x0409u, fresh.system.userLcid) << "expected English (United States) when not described";
}

// ---- trace ----

struct TraceRow {
    const char* name;
    LCID userLcid;
    const char* failedCall;   // the call that fails with ERROR_ACCESS_DENIED; nullptr: none
    std::vector<std::string> args;
    std::vector<std::string> expected;   // every line, the start line first
    // The lines SetupAPI's application log files as warnings (the start
    // line counted as 0); every other one is filed as a stage.
    std::vector<size_t> warnings;
};
class GuidePathTrace : public GuidePath, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(GuidePathTrace, SaysEachStageInOrder) {
    const TraceRow& r = GetParam();
    m.system.userLcid = r.userLcid;
    if (r.failedCall) m.Fail(r.failedCall, ERROR_ACCESS_DENIED);
    EXPECT_EQ(0, RunProgram(RunGuidePath, r.args, "guidepath.exe")) << "guidepath always exits with 0";
    app_log::ExpectTraced(m, "guidepath", r.expected, r.warnings);
}

INSTANTIATE_TEST_SUITE_P(Rows, GuidePathTrace, ::testing::Values(
    // Each stage filed as a stage.
    TraceRow{"EachStage", 0x0411, nullptr, {kKey, "C:\\Help\\", "\\kqlx420.chm"},
             {"start: \"SOFTWARE\\Orvanta\\Lumacrest\" \"C:\\Help\\\" \"\\kqlx420.chm\"",
              "user locale 0x0411: help folder \"ja\"",
              "open or create HKLM\\SOFTWARE\\Orvanta\\Lumacrest (64-bit view): result 1, error 0",
              "set HelpPath \"C:\\Help\\ja\\kqlx420.chm\": result 1, error 0",
              "exit code 0"},
             {}},
    // The refused call is a warning.
    TraceRow{"KeyThatCannotBeCreated", 0x0409, "RegCreateKeyExA", {kKey, "C:\\Help\\", ""},
             {"start: \"SOFTWARE\\Orvanta\\Lumacrest\" \"C:\\Help\\\" \"\"",
              "user locale 0x0409: help folder \"en\"",
              "open or create HKLM\\SOFTWARE\\Orvanta\\Lumacrest (64-bit view): result 0, error 5 (Access is denied.)",
              "exit code 0"},
             {2}},
    // No key named: the value would land on HKLM itself, and the line says why nothing is done.
    TraceRow{"NoKeyNamed", 0x0411, nullptr, {"", "C:\\Help\\", ""},
             {"start: \"\" \"C:\\Help\\\" \"\"",
              "no key named: nothing done",
              "exit code 0"},
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuidePathTraceFaults, ChangeNoOutcome) {
    auto run = [] { return RunProgram(RunGuidePath, {kKey, "C:\\Help\\", ""}, "guidepath.exe"); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the main run", [](sim::Machine&) {}, run), 5);
    auto failing = [](sim::Machine& machine) { machine.Fail("RegSetValueExA", ERROR_ACCESS_DENIED); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("a value that cannot be set", failing, run), 6);
}

}  // namespace
