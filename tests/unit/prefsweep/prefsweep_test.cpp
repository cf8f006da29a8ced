// prefsweep on the simulated machine: the root chosen, the exit code, and
// the depth-first removal read from the journal.
#include <string>
#include <vector>

#include "app_log.h"
#include "prefsweep.h"
#include "sim_test.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

const char kParent[] = "Software\\Orvanta";

class PrefSweep : public SimTest {
protected:
    int Run(std::initializer_list<std::string> args) { return RunProgram(RunPrefSweep, args, "prefsweep.exe"); }

    // Target T with two children, one of them two levels deep, each with values.
    void SeedTree(const std::string& target) {
        m.registry.SetString(target, "Top", "1");
        m.registry.SetString(target + "\\A", "a", "x");
        m.registry.SetString(target + "\\A\\A1", "a1", "x");
        m.registry.SetDword(target + "\\A\\A1\\A11", "a11", 7);
        m.registry.SetString(target + "\\B", "b", "y");
    }

    // Names given to RegDeleteKeyA, in call order, successful or not.
    std::vector<std::string> Deletions() const {
        std::vector<std::string> out;
        for (const auto* c : m.Calls("RegDeleteKeyA")) out.push_back(c->args[1]);
        return out;
    }
};

// ---- which key is removed ----

struct RootCase {
    const char* name;
    std::string root;
    bool currentUser;
};

class RootSelector : public PrefSweep, public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootSelector, PicksTheHive) {
    const RootCase& c = GetParam();
    m.registry.Create("HKCU\\Software\\Orvanta\\Lumacrest\\PrinterConnections");
    m.registry.Create("HKLM\\Software\\Orvanta\\Lumacrest\\PrinterConnections");
    EXPECT_EQ(0, Run({c.root, kParent})) << Journal();
    EXPECT_EQ(c.currentUser, !m.registry.HasKey("HKCU\\Software\\Orvanta\\Lumacrest")) << "root " << c.root;
    EXPECT_EQ(!c.currentUser, !m.registry.HasKey("HKLM\\Software\\Orvanta\\Lumacrest")) << "root " << c.root;
    EXPECT_TRUE(m.registry.HasKey("HKCU\\Software\\Orvanta"));
    EXPECT_TRUE(m.registry.HasKey("HKLM\\Software\\Orvanta"));
}

INSTANTIATE_TEST_SUITE_P(Values, RootSelector,
                         ::testing::Values(RootCase{"Upper", "HKCU", true}, RootCase{"Lower", "hkcu", true},
                                           RootCase{"Mixed", "hKcU", true}, RootCase{"Hklm", "HKLM", false},
                                           RootCase{"SpelledOut", "HKEY_CURRENT_USER", false},
                                           RootCase{"Empty", "", false}, RootCase{"Prefix", "HKC", false},
                                           RootCase{"Longer", "HKCU\\", false},
                                           RootCase{"TrailingSpace", "HKCU ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefSweep, ParentIsOpenedWithAllAccessInThe64BitView) {
    m.registry.Create("HKCU\\Software\\Orvanta\\Lumacrest");
    Run({"HKCU", kParent});
    const auto opens = m.Calls("RegOpenKeyExA");
    ASSERT_GE(opens.size(), 2u) << Journal();
    EXPECT_EQ("HKCU", opens[0]->args[0]);
    EXPECT_EQ("\"Software\\Orvanta\"", opens[0]->args[1]);
    EXPECT_EQ("0xf013f", opens[0]->args[3]);
    EXPECT_EQ("\"Lumacrest\"", opens[1]->args[1]);
    EXPECT_EQ("0x10008", opens[1]->args[3]);
}

TEST_F(PrefSweep, LandsInThe64BitViewEvenForA32BitCaller) {
    m.system.process32Bit = true;
    m.registry.Create("HKLM\\SOFTWARE\\Orvanta\\Lumacrest");
    m.registry.Create("HKLM\\SOFTWARE\\Wow6432Node\\Orvanta\\Lumacrest");
    EXPECT_EQ(0, Run({"HKLM", "SOFTWARE\\Orvanta"})) << Journal();
    EXPECT_FALSE(m.registry.HasKey("HKLM\\SOFTWARE\\Orvanta\\Lumacrest"));
    EXPECT_TRUE(m.registry.HasKey("HKLM\\SOFTWARE\\Wow6432Node\\Orvanta\\Lumacrest"));
}

struct TargetCase {
    const char* name;
    std::vector<std::string> args;
    const char* removed;   // below HKCU\Software\Orvanta
};

class TargetName : public PrefSweep, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetName, RemovesTheNamedKeyOnly) {
    const TargetCase& c = GetParam();
    for (const char* k : {"Lumacrest", "Other", "Keep", "K"}) m.registry.Create(std::string("HKCU\\Software\\Orvanta\\") + k);
    std::vector<std::string> store{"prefsweep.exe"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    EXPECT_EQ(0, RunPrefSweep(static_cast<int>(store.size()), argv.data())) << Journal();
    for (const char* k : {"Lumacrest", "Other", "Keep", "K"}) {
        const bool gone = !m.registry.HasKey(std::string("HKCU\\Software\\Orvanta\\") + k);
        EXPECT_EQ(std::string(k) == c.removed, gone) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, TargetName,
    ::testing::Values(TargetCase{"Absent", {"HKCU", kParent}, "Lumacrest"},
                      TargetCase{"Empty", {"HKCU", kParent, ""}, "Lumacrest"},
                      TargetCase{"Named", {"HKCU", kParent, "Other"}, "Other"},
                      TargetCase{"NamedOtherCase", {"HKCU", kParent, "oTHER"}, "Other"},
                      TargetCase{"FourthIgnored", {"HKCU", kParent, "Other", "Keep"}, "Other"},
                      TargetCase{"OneCharacter", {"HKCU", kParent, "K"}, "K"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefSweep, EmptyParentPathMakesTheRootTheParent) {
    m.registry.Create("HKCU\\Lumacrest\\Sub");
    EXPECT_EQ(0, Run({"HKCU", ""})) << Journal();
    EXPECT_FALSE(m.registry.HasKey("HKCU\\Lumacrest"));
    EXPECT_TRUE(m.registry.HasKey("HKCU\\Software"));
}

// ---- exit codes ----

TEST_F(PrefSweep, MissingParentTouchesNothingAndExitsZero) {
    m.registry.Create("HKCU\\Software\\Elsewhere\\Lumacrest");
    EXPECT_EQ(0, Run({"HKCU", "Software\\Missing"}));
    EXPECT_EQ(1u, m.CountCalls("RegOpenKeyExA")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("RegDeleteKeyA"));
}

TEST_F(PrefSweep, MissingTargetExitsWithFileNotFound) {
    m.registry.Create("HKCU\\Software\\Orvanta\\Other");
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Run({"HKCU", kParent})) << Journal();
    EXPECT_TRUE(m.registry.HasKey("HKCU\\Software\\Orvanta\\Other"));
    EXPECT_EQ(0u, m.CountCalls("RegDeleteKeyA"));
}

// Fewer than two arguments name no parent: nothing is opened, exit 0.
struct FewCase {
    const char* name;
    std::vector<std::string> args;
};

class FewArguments : public PrefSweep, public ::testing::WithParamInterface<FewCase> {};

TEST_P(FewArguments, TouchNothing) {
    m.registry.Create("HKCU\\Lumacrest");
    m.registry.Create("HKLM\\Lumacrest");
    // Exactly the arguments given, with no terminating null entry to lean on.
    std::vector<std::string> store{"prefsweep.exe"};
    store.insert(store.end(), GetParam().args.begin(), GetParam().args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    EXPECT_EQ(0, RunPrefSweep(static_cast<int>(argv.size()), argv.data()));
    EXPECT_TRUE(trace_lines::CallsBesideTrace(m).empty()) << "made calls:" << Journal();
    EXPECT_TRUE(m.registry.HasKey("HKCU\\Lumacrest"));
    EXPECT_TRUE(m.registry.HasKey("HKLM\\Lumacrest"));
    const auto stages = trace_lines::Stages(m, "prefsweep");
    ASSERT_EQ(3u, stages.size()) << trace_lines::Text(stages);
    EXPECT_EQ("wants a root and a parent path, got " + std::to_string(GetParam().args.size()) +
                  " arguments: nothing done",
              stages[1]);
}

INSTANTIATE_TEST_SUITE_P(Values, FewArguments,
                         ::testing::Values(FewCase{"None", {}}, FewCase{"RootOnly", {"HKCU"}},
                                           FewCase{"EmptyRootOnly", {""}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefSweep, NoArgumentVectorAtAll) {
    EXPECT_EQ(0, RunPrefSweep(0, nullptr));
    EXPECT_TRUE(trace_lines::CallsBesideTrace(m).empty()) << Journal();
}

// ---- the tree ----

TEST_F(PrefSweep, DeepTreeGoesBottomUpWithItsValues) {
    const std::string target = "HKCU\\Software\\Orvanta\\Lumacrest";
    SeedTree(target);
    m.registry.SetString("HKCU\\Software\\Orvanta", "Keep", "me");
    EXPECT_EQ(0, Run({"HKCU", kParent})) << Journal();
    EXPECT_FALSE(m.registry.HasKey(target));
    EXPECT_TRUE(m.registry.HasValue("HKCU\\Software\\Orvanta", "Keep"));
    // Depth first: each key only after its last child, the first child's
    // subtree before the next child.
    EXPECT_EQ((std::vector<std::string>{"\"A11\"", "\"A1\"", "\"A\"", "\"B\"", "\"Lumacrest\""}), Deletions())
        << Journal();
    EXPECT_EQ(0u, m.CountCalls("RegDeleteValueA")) << "values go with their key";
    for (const auto* c : m.Calls("RegEnumKeyExA")) {
        EXPECT_EQ("0", c->args[1]) << "always index 0: " << c->Text();
        EXPECT_EQ("256", c->args[2]) << c->Text();
    }
}

// A key name may be 255 characters long: the whole name comes back from
// the listing, and the key goes.
TEST_F(PrefSweep, ChildWithTheLongestNameGoesWithTheTree) {
    const std::string target = "HKCU\\Software\\Orvanta\\Lumacrest";
    m.registry.SetString(target + "\\" + std::string(255, 'n'), "v", "1");
    EXPECT_EQ(0, Run({"HKCU", kParent})) << Journal();
    EXPECT_FALSE(m.registry.HasKey(target)) << Journal();
}

TEST_F(PrefSweep, LeafTargetIsDeletedDirectly) {
    m.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest", "v", "1");
    EXPECT_EQ(0, Run({"HKCU", kParent}));
    EXPECT_EQ(std::vector<std::string>{"\"Lumacrest\""}, Deletions());
    EXPECT_EQ(1u, m.CountCalls("RegEnumKeyExA")) << Journal();
}

// A failure anywhere stops the removal at that point with its code; what
// went before it stays gone.
struct FailureCase {
    const char* name;
    const char* call;
    int occurrence;
    LONG error;
    std::vector<const char*> gone;   // below the target
    std::vector<const char*> kept;
};

class FailureInTree : public PrefSweep, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureInTree, StopsThereWithItsCode) {
    const FailureCase& c = GetParam();
    const std::string target = "HKCU\\Software\\Orvanta\\Lumacrest";
    SeedTree(target);
    m.Fail(c.call, static_cast<DWORD>(c.error), c.occurrence);
    EXPECT_EQ(c.error, Run({"HKCU", kParent})) << Journal();
    for (const char* k : c.gone) EXPECT_FALSE(m.registry.HasKey(target + k)) << k << " should be gone" << Journal();
    for (const char* k : c.kept) EXPECT_TRUE(m.registry.HasKey(target + k)) << k << " should stay" << Journal();
}

// Opens: 1 parent, 2 target, 3 A, 4 A1, 5 A11, 6 B.
// Enumerations: 1 target, 2 A, 3 A1, 4 A11 (none), 5 A1 (none), 6 A (none), 7 target, 8 B (none), 9 target.
// Deletions: 1 A11, 2 A1, 3 A, 4 B, 5 target.
INSTANTIATE_TEST_SUITE_P(
    Values, FailureInTree,
    ::testing::Values(
        FailureCase{"OpenDeepest", "RegOpenKeyExA", 5, ERROR_ACCESS_DENIED, {}, {"\\A\\A1\\A11", "\\B"}},
        FailureCase{"OpenSecondChild", "RegOpenKeyExA", 6, ERROR_ACCESS_DENIED, {"\\A"}, {"\\B"}},
        FailureCase{"EnumerateDeep", "RegEnumKeyExA", 4, ERROR_MORE_DATA, {}, {"\\A\\A1\\A11"}},
        FailureCase{"EnumerateTopAfterFirstChild", "RegEnumKeyExA", 7, ERROR_ACCESS_DENIED, {"\\A"}, {"\\B"}},
        FailureCase{"DeleteMiddle", "RegDeleteKeyA", 2, ERROR_ACCESS_DENIED, {"\\A\\A1\\A11"}, {"\\A\\A1", "\\B"}},
        FailureCase{"DeleteTarget", "RegDeleteKeyA", 5, ERROR_ACCESS_DENIED, {"\\A", "\\B"}, {""}},
        FailureCase{"OpenTarget", "RegOpenKeyExA", 2, ERROR_ACCESS_DENIED, {}, {"\\A\\A1\\A11", "\\B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefSweep, KeyTheSystemRefusesStopsTheRemoval) {
    const std::string target = "HKCU\\Software\\Orvanta\\Lumacrest";
    SeedTree(target);
    m.registry.Key(target + "\\A\\A1")->refuseDelete = true;
    EXPECT_EQ(ERROR_ACCESS_DENIED, Run({"HKCU", kParent})) << Journal();
    EXPECT_FALSE(m.registry.HasKey(target + "\\A\\A1\\A11"));
    EXPECT_TRUE(m.registry.HasKey(target + "\\A\\A1"));
    EXPECT_TRUE(m.registry.HasKey(target + "\\B")) << "went on past the refused key";
    EXPECT_EQ(2u, m.CountCalls("RegDeleteKeyA")) << "A11, then the refused A1";
}

TEST_F(PrefSweep, TreeDeeperThanAnyFixedLimitIsRemoved) {
    std::string path = "HKCU\\Software\\Orvanta\\Lumacrest";
    for (int i = 0; i < 64; ++i) path += "\\L" + std::to_string(i);
    m.registry.SetString(path, "leaf", "x");
    EXPECT_EQ(0, Run({"HKCU", kParent})) << Journal();
    EXPECT_FALSE(m.registry.HasKey("HKCU\\Software\\Orvanta\\Lumacrest"));
    EXPECT_EQ(65u, m.CountCalls("RegDeleteKeyA"));
}

// ---- DeleteKeyTree alone ----

TEST_F(PrefSweep, DeleteKeyTreeRefusesAMissingOrEmptyName) {
    m.registry.Create("HKCU\\Software\\Orvanta");
    EXPECT_EQ(ERROR_BADKEY, DeleteKeyTree(HKEY_CURRENT_USER, nullptr));
    EXPECT_EQ(ERROR_BADKEY, DeleteKeyTree(HKEY_CURRENT_USER, ""));
    EXPECT_TRUE(m.journal.empty()) << Journal();
    EXPECT_TRUE(m.registry.HasKey("HKCU\\Software\\Orvanta"));
}

// ---- trace ----

struct TraceRow {
    const char* name;
    const char* target;       // the key seeded with its tree
    const char* failedCall;   // the call that fails with ERROR_ACCESS_DENIED; nullptr: none
    std::vector<std::string> args;
    DWORD exitCode;
    std::vector<std::string> expected;   // every line, the start line first
    // The lines SetupAPI's application log files as warnings (the start
    // line counted as 0); every other one is filed as a stage.
    std::vector<size_t> warnings;
};
class PrefSweepTrace : public PrefSweep, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(PrefSweepTrace, SaysEachStageInOrder) {
    const TraceRow& r = GetParam();
    SeedTree(r.target);
    if (r.failedCall) m.Fail(r.failedCall, ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<int>(r.exitCode), RunProgram(RunPrefSweep, r.args, "prefsweep.exe"));
    // SetupAPI's application log holds the same lines in the same order.
    app_log::ExpectTraced(m, "prefsweep", r.expected, r.warnings);
}

INSTANTIATE_TEST_SUITE_P(Rows, PrefSweepTrace, ::testing::Values(
    // Each stage filed as a stage.
    TraceRow{"EachStage", "HKCU\\Software\\Orvanta\\Lumacrest", nullptr, {"HKCU", kParent}, 0,
             {"start: \"HKCU\" \"Software\\Orvanta\"",
              "open HKCU\\Software\\Orvanta (64-bit view): result 1, error 0",
              "delete \"Lumacrest\" below it with its subtree: result 1, error 0",
              "exit code 0"},
             {}},
    // The exit code is the failing call's code, the trace names it, and the
    // refused call is a warning.
    TraceRow{"KeyThatCannotGo", "HKLM\\Software\\Orvanta\\Settings", "RegDeleteKeyA", {"HKLM", kParent, "Settings"},
             ERROR_ACCESS_DENIED,
             {"start: \"HKLM\" \"Software\\Orvanta\" \"Settings\"",
              "open HKLM\\Software\\Orvanta (64-bit view): result 1, error 0",
              "delete \"Settings\" below it with its subtree: result 0, error 5 (Access is denied.)",
              "exit code 5"},
             {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrefSweepTraceFaults, ChangeNoOutcome) {
    auto seed = [](sim::Machine& machine) {
        machine.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest\\A", "a", "x");
    };
    auto run = [] { return RunProgram(RunPrefSweep, {"HKCU", kParent}, "prefsweep.exe"); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the main run", seed, run), 4);
    auto failing = [&](sim::Machine& machine) {
        seed(machine);
        machine.Fail("RegDeleteKeyA", ERROR_ACCESS_DENIED);
    };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("a key that cannot go", failing, run), 5);
}

}  // namespace
