// retailsweep on the simulated machine: which device keys and category
// values go, which stay, and that only the 32-bit view is ever touched.
#include <string>
#include <vector>

#include "app_log.h"
#include "CRegistry.h"
#include "retailsweep.h"
#include "sim_test.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

// Where an x64 program's 32-bit view keeps the OPOS keys, and the same path
// in the 64-bit view.
const std::string kOpos32 = "HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\";
const std::string kOpos64 = "HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

class RetailSweep : public SimTest {
protected:
    std::string Category(const std::string& cat = "POSPrinter") const { return kOpos32 + cat; }
    std::string Device(const std::string& name, const std::string& cat = "POSPrinter") const {
        return Category(cat) + "\\" + name;
    }
    void AddDevice(const std::string& name, const char* service, const std::string& cat = "POSPrinter") {
        if (service)
            m.registry.SetString(Device(name, cat), "", service);
        else
            m.registry.Create(Device(name, cat));
    }
    int Run(std::initializer_list<std::string> args) {
        const int rc = RunProgram(RunRetailSweep, args, "retailsweep.exe");
        EXPECT_EQ(0, rc) << "retailsweep always exits with 0";
        return rc;
    }
    bool HasDevice(const std::string& name, const std::string& cat = "POSPrinter") const {
        return m.registry.HasKey(Device(name, cat));
    }
};

// ---- the default value and the service name ----

struct MatchCase {
    const char* name;
    const char* defaultValue;   // nullptr: the key has no default value
    bool removed;
};

class ServiceMatch : public RetailSweep, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(ServiceMatch, RemovesOnlyAWholeMatchInAnyCase) {
    const MatchCase& c = GetParam();
    AddDevice("Device1", c.defaultValue);
    AddDevice("Other", "SomethingElse");
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_EQ(!c.removed, HasDevice("Device1"))
        << "default value " << (c.defaultValue ? c.defaultValue : "(none)") << ": expected the key "
        << (c.removed ? "removed" : "kept") << Journal();
    EXPECT_TRUE(HasDevice("Other")) << "a key of another service was removed";
}

INSTANTIATE_TEST_SUITE_P(Values, ServiceMatch,
                         ::testing::Values(MatchCase{"Exact", "KestraPOS", true},
                                           MatchCase{"OtherCase", "kESTRApos", true},
                                           MatchCase{"NoDefaultValue", nullptr, false},
                                           MatchCase{"EmptyDefaultValue", "", false},
                                           MatchCase{"PrefixOnly", "Kestra", false},
                                           MatchCase{"Longer", "KestraPOS2", false},
                                           MatchCase{"LongerBySpace", "KestraPOS ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RetailSweep, RemovesEveryMatchingKeyAndItsExactReferences) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Beta", "Other");
    AddDevice("Gamma", "KESTRAPOS");
    m.registry.SetString(Category(), "ToAlpha", "Alpha");
    m.registry.SetString(Category(), "ToAlphaUpper", "ALPHA");   // letter case counts for values
    m.registry.SetString(Category(), "ToBeta", "Beta");
    m.registry.SetString(Category(), "ToGamma", "Gamma");
    m.registry.SetString(Category(), "AlphaPrefix", "Alph");
    m.registry.SetString(Device("Beta"), "Ref", "Alpha");   // values of device keys are never touched
    m.registry.SetString(kOpos32 + "LineDisplay", "ToAlpha", "Alpha");   // nor those of other categories

    Run({"KestraPOS", "POSPrinter"});

    EXPECT_FALSE(HasDevice("Alpha")) << Journal();
    EXPECT_FALSE(HasDevice("Gamma")) << Journal();
    EXPECT_TRUE(HasDevice("Beta"));
    EXPECT_FALSE(m.registry.HasValue(Category(), "ToAlpha"));
    EXPECT_FALSE(m.registry.HasValue(Category(), "ToGamma"));
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToAlphaUpper")) << "a reference in other case was deleted";
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToBeta"));
    EXPECT_TRUE(m.registry.HasValue(Category(), "AlphaPrefix"));
    EXPECT_TRUE(m.registry.HasValue(Device("Beta"), "Ref"));
    EXPECT_TRUE(m.registry.HasValue(kOpos32 + "LineDisplay", "ToAlpha"));
    EXPECT_TRUE(m.registry.HasKey(Category())) << "the category key itself went";
}

TEST_F(RetailSweep, DeletesKeysThenValuesInListOrderInThe32BitView) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Gamma", "KestraPOS");
    m.registry.SetString(Category(), "V1", "Gamma");
    m.registry.SetString(Category(), "V2", "Alpha");
    Run({"KestraPOS", "POSPrinter"});

    const auto keyDeletes = m.Calls("RegDeleteKeyExA");
    ASSERT_EQ(2u, keyDeletes.size()) << Journal();
    EXPECT_EQ("\"Alpha\"", keyDeletes[0]->args[1]);
    EXPECT_EQ("\"Gamma\"", keyDeletes[1]->args[1]);
    for (const auto* c : keyDeletes) EXPECT_EQ("0x200", c->args[2]) << c->Text();
    // Values come grouped by key name in key order: V2 (Alpha) before V1 (Gamma).
    const auto valueDeletes = m.Calls("RegDeleteValueA");
    ASSERT_EQ(2u, valueDeletes.size()) << Journal();
    EXPECT_EQ("\"V2\"", valueDeletes[0]->args[1]);
    EXPECT_EQ("\"V1\"", valueDeletes[1]->args[1]);
    EXPECT_LT(IndexOf("RegDeleteKeyExA"), IndexOf("RegDeleteValueA"));
    for (const auto* c : m.Calls("RegOpenKeyExA")) EXPECT_EQ("0xf023f", c->args[3]) << c->Text();
}

TEST_F(RetailSweep, NeverTouchesThe64BitView) {
    for (const std::string& base : {kOpos32, kOpos64}) {
        m.registry.SetString(base + "POSPrinter\\Alpha", "", "KestraPOS");
        m.registry.SetString(base + "POSPrinter", "ToAlpha", "Alpha");
    }
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_FALSE(m.registry.HasKey(kOpos32 + "POSPrinter\\Alpha")) << Journal();
    EXPECT_TRUE(m.registry.HasKey(kOpos64 + "POSPrinter\\Alpha")) << "the 64-bit registration was removed";
    EXPECT_TRUE(m.registry.HasValue(kOpos64 + "POSPrinter", "ToAlpha"));
}

TEST_F(RetailSweep, OnlyThe64BitViewHasItThenNothingHappens) {
    m.registry.SetString(kOpos64 + "POSPrinter\\Alpha", "", "KestraPOS");
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_TRUE(m.registry.HasKey(kOpos64 + "POSPrinter\\Alpha"));
    EXPECT_EQ(0u, m.CountCalls("RegDeleteKeyExA")) << Journal();
}

TEST_F(RetailSweep, RefusedKeyStopsTheRunThere) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Beta", "KestraPOS");
    AddDevice("Gamma", "KestraPOS");
    m.registry.Create(Device("Beta") + "\\Sub");   // a key with subkeys of its own is refused
    m.registry.SetString(Category(), "ToAlpha", "Alpha");
    m.registry.SetString(Category(), "ToGamma", "Gamma");
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_FALSE(HasDevice("Alpha")) << Journal();
    EXPECT_TRUE(HasDevice("Beta"));
    EXPECT_TRUE(HasDevice("Gamma")) << "a key listed after the refused one was deleted";
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToAlpha")) << "values must stay after a refused key";
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToGamma"));
    EXPECT_EQ(0u, m.CountCalls("RegDeleteValueA")) << Journal();
}

TEST_F(RetailSweep, KeyMarkedUndeletableStopsTheRun) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Beta", "KestraPOS");
    m.registry.Key(Device("Alpha"))->refuseDelete = true;
    m.registry.SetString(Category(), "ToBeta", "Beta");
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_TRUE(HasDevice("Alpha"));
    EXPECT_TRUE(HasDevice("Beta")) << Journal();
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToBeta"));
}

TEST_F(RetailSweep, FailedValueDeletionKeepsTheRest) {
    AddDevice("Alpha", "KestraPOS");
    m.registry.SetString(Category(), "V1", "Alpha");
    m.registry.SetString(Category(), "V2", "Alpha");
    m.Fail("RegDeleteValueA", ERROR_ACCESS_DENIED, 1);
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_FALSE(HasDevice("Alpha"));
    EXPECT_TRUE(m.registry.HasValue(Category(), "V2")) << "went on after a failed value deletion" << Journal();
    EXPECT_EQ(1u, m.CountCalls("RegDeleteValueA"));
}

// The collecting pass may find fewer than the counting pass did (here a
// default value that reads as absent the second time). The list's unfilled
// entries are empty names, which would name the category key itself or its
// default value to the deletions.
TEST_F(RetailSweep, FewerKeysOnTheSecondPassDeleteOnlyWhatWasStored) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Beta", "KestraPOS");
    m.Fail("RegQueryValueExA", ERROR_FILE_NOT_FOUND, 3);   // Alpha, in the collecting pass
    Run({"KestraPOS", "POSPrinter"});
    const auto deletes = m.Calls("RegDeleteKeyExA");
    ASSERT_EQ(1u, deletes.size()) << Journal();
    EXPECT_EQ("\"Beta\"", deletes[0]->args[1]);
    EXPECT_TRUE(HasDevice("Alpha"));
    EXPECT_FALSE(HasDevice("Beta"));
}

TEST_F(RetailSweep, FewerValuesOnTheSecondPassKeepTheDefaultValue) {
    AddDevice("Alpha", "KestraPOS");
    m.registry.SetString(Category(), "V1", "Alpha");
    m.registry.SetString(Category(), "V2", "Alpha");
    m.registry.SetString(Category(), "", "Keep");
    // Counting reads indexes 0..2 (calls 1-3); collecting stops early at call 5.
    m.Fail("RegEnumValueA", ERROR_NO_MORE_ITEMS, 5);
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_FALSE(HasDevice("Alpha"));
    EXPECT_FALSE(m.registry.HasValue(Category(), "V1")) << Journal();
    EXPECT_TRUE(m.registry.HasValue(Category(), "V2"));
    EXPECT_EQ("Keep", m.registry.GetString(Category(), "")) << "the category's default value was deleted" << Journal();
    EXPECT_EQ(1u, m.CountCalls("RegDeleteValueA"));
}

// ---- failures that leave everything ----

struct NoChangeCase {
    const char* name;
    std::vector<std::string> args;
    const char* failCall;   // nullptr: no fault
    int occurrence;
    const char* lastStage;   // the trace's line before the exit code: why nothing was deleted
};

class NothingDeleted : public RetailSweep, public ::testing::WithParamInterface<NoChangeCase> {};

TEST_P(NothingDeleted, LeavesTheCategoryAlone) {
    const NoChangeCase& c = GetParam();
    AddDevice("Alpha", "KestraPOS");
    m.registry.SetString(Category(), "ToAlpha", "Alpha");
    if (c.failCall) m.Fail(c.failCall, ERROR_ACCESS_DENIED, c.occurrence);
    std::vector<std::string> store{"retailsweep.exe"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    EXPECT_EQ(0, RunRetailSweep(static_cast<int>(store.size()), argv.data()));
    EXPECT_TRUE(HasDevice("Alpha")) << Journal();
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToAlpha"));
    EXPECT_EQ(0u, m.CountCalls("RegDeleteKeyExA") + m.CountCalls("RegDeleteValueA")) << Journal();
    const auto stages = trace_lines::Stages(m, "retailsweep");
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(c.lastStage, stages[stages.size() - 2]) << trace_lines::Text(stages);
    EXPECT_EQ("exit code 0", stages.back());
}

INSTANTIATE_TEST_SUITE_P(
    Values, NothingDeleted,
    ::testing::Values(NoChangeCase{"NoArguments", {}, nullptr, 0, "wants 2 arguments (service, category), got 0: nothing done"},
                      NoChangeCase{"OneArgument", {"KestraPOS"}, nullptr, 0, "wants 2 arguments (service, category), got 1: nothing done"},
                      NoChangeCase{"ThreeArguments", {"KestraPOS", "POSPrinter", "x"}, nullptr, 0, "wants 2 arguments (service, category), got 3: nothing done"},
                      NoChangeCase{"EmptyService", {"", "POSPrinter"}, nullptr, 0, "device keys that name the service: 0: result 0, error 0"},
                      NoChangeCase{"EmptyCategory", {"KestraPOS", ""}, nullptr, 0, "open category key HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\ (32-bit view): result 0, error 0"},
                      NoChangeCase{"MissingCategory", {"KestraPOS", "Scanner"}, nullptr, 0, "open category key HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\Scanner (32-bit view): result 0, "
                                   "error 2 (The system cannot find the file specified.)"},
                      NoChangeCase{"CategoryOpenFails", {"KestraPOS", "POSPrinter"}, "RegOpenKeyExA", 1, "open category key HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter (32-bit view): result 0, error 5 (Access is denied.)"},
                      NoChangeCase{"CategoryQueryFails", {"KestraPOS", "POSPrinter"}, "RegQueryInfoKeyA", 1, "open category key HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter (32-bit view): result 0, error 5 (Access is denied.)"},
                      NoChangeCase{"EnumerationFails", {"KestraPOS", "POSPrinter"}, "RegEnumKeyExA", 1, "device keys that name the service: 0: result 0, error 5 (Access is denied.)"},
                      NoChangeCase{"DeviceOpenFails", {"KestraPOS", "POSPrinter"}, "RegOpenKeyExA", 2, "device keys that name the service: 0: result 0, error 5 (Access is denied.)"},
                      NoChangeCase{"DeviceQueryFails", {"KestraPOS", "POSPrinter"}, "RegQueryInfoKeyA", 2, "device keys that name the service: 0: result 0, error 5 (Access is denied.)"},
                      NoChangeCase{"DefaultValueFails", {"KestraPOS", "POSPrinter"}, "RegQueryValueExA", 1, "device keys that name the service: 0: result 0, error 5 (Access is denied.)"},
                      NoChangeCase{"SecondPassFails", {"KestraPOS", "POSPrinter"}, "RegQueryValueExA", 2, "device keys, read again: 0: result 0, error 5 (Access is denied.)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RetailSweep, ThreeArgumentsOpenNothing) {
    AddDevice("Alpha", "KestraPOS");
    Run({"KestraPOS", "POSPrinter", "extra"});
    EXPECT_TRUE(trace_lines::CallsBesideTrace(m).empty()) << "made calls:" << Journal();
}

TEST_F(RetailSweep, FailedValueCollectionStillDeletesTheKeys) {
    AddDevice("Alpha", "KestraPOS");
    m.registry.SetString(Category(), "ToAlpha", "Alpha");
    m.Fail("RegEnumValueA", ERROR_ACCESS_DENIED, 2);   // the collecting pass, after counting
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_FALSE(HasDevice("Alpha")) << Journal();
    EXPECT_TRUE(m.registry.HasValue(Category(), "ToAlpha"));
    EXPECT_EQ(0u, m.CountCalls("RegDeleteValueA"));
}

TEST_F(RetailSweep, EmptyOrUnmatchedCategoryIsLeftUnchanged) {
    m.registry.Create(Category());
    m.registry.SetString(Category(), "Keep", "Alpha");
    AddDevice("Alpha", "Other", "Scanner");
    Run({"KestraPOS", "POSPrinter"});
    AddDevice("Beta", "Other");
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_TRUE(HasDevice("Beta"));
    EXPECT_TRUE(m.registry.HasValue(Category(), "Keep"));
    EXPECT_EQ(0u, m.CountCalls("RegDeleteKeyExA") + m.CountCalls("RegDeleteValueA")) << Journal();
}

// ---- double-byte code page ----

struct DbcsCase {
    const char* name;
    std::string stored;    // the default value, code page 932 bytes
    std::string service;   // the argument, code page 932 bytes
    bool removed;
};

class DoubleByteMatch : public RetailSweep, public ::testing::WithParamInterface<DbcsCase> {};

TEST_P(DoubleByteMatch, FoldsSingleBytesOnly) {
    const DbcsCase& c = GetParam();
    m.system.ansiCodePage = 932;
    // Seeded through the product's own code page so the bytes arrive as given.
    const std::u16string wide = sim::AnsiToWide(c.stored, 932);
    m.registry.SetString(Device("Alpha"), "", sim::WideToUtf8(wide));
    Run({c.service, "POSPrinter"});
    EXPECT_EQ(!c.removed, HasDevice("Alpha")) << Journal();
}

// 0x83 0x41 and 0x83 0x61 are two different katakana whose trail bytes are
// 'A' and 'a': folding a trail byte would make them equal.
INSTANTIATE_TEST_SUITE_P(
    Values, DoubleByteMatch,
    ::testing::Values(DbcsCase{"TrailByteNotFolded", "Pos\x83\x41", "POS\x83\x61", false},
                      DbcsCase{"SameDoubleByteOtherSingleCase", "Pos\x83\x41x", "POS\x83\x41X", true},
                      DbcsCase{"BackslashTrailByte", "\x83\x5C" "ab", "\x83\x5C" "AB", true},
                      DbcsCase{"SameDoubleByteAtTheEnd", "Pos\x83\x41", "POS\x83\x41", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- CRegistry: the figures of the open category ----

class CategoryFigures : public RetailSweep {};

TEST_F(CategoryFigures, EnumeratesOnlyTheKeysCountedAtOpenTime) {
    AddDevice("Alpha", "KestraPOS");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    AddDevice("Zulu", "KestraPOS");   // added after the counts were taken
    DWORD nCount = 0;
    ASSERT_TRUE(registry.FindKeysForService("KestraPOS", nCount, nullptr)) << Journal();
    EXPECT_EQ(1u, nCount) << "expected only the key counted at open time";
    EXPECT_EQ(1u, m.CountCalls("RegEnumKeyExA")) << Journal();
}

TEST_F(CategoryFigures, KeyRemovedSinceOpenFailsTheSearchLeavingTheCount) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Beta", "KestraPOS");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    m.registry.Delete(Device("Beta"));
    DWORD nCount = 7;
    EXPECT_FALSE(registry.FindKeysForService("KestraPOS", nCount, nullptr));
    EXPECT_EQ(7u, nCount) << "the count must stay as it was on failure";
}

// A key put in place since the open under a name longer than the counts
// allow (twice the longest name then, and one: "Alpha" gave room for 11
// bytes with the zero) holds no usable name in the buffer: the search
// fails, leaving the count.
TEST_F(CategoryFigures, KeyRenamedLongerSinceOpenFailsTheSearchLeavingTheCount) {
    AddDevice("Alpha", "KestraPOS");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    m.registry.Delete(Device("Alpha"));
    AddDevice("AlphaBravoC", "KestraPOS");
    DWORD nCount = 7;
    EXPECT_FALSE(registry.FindKeysForService("KestraPOS", nCount, nullptr)) << Journal();
    EXPECT_EQ(7u, nCount) << "the count must stay as it was on failure";
}

TEST_F(CategoryFigures, StoresNoMoreThanTheCapacityButCountsAll) {
    AddDevice("Alpha", "KestraPOS");
    AddDevice("Beta", "KestraPOS");
    AddDevice("Gamma", "KestraPOS");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    std::vector<std::string> keys(2);
    DWORD nCount = 2;
    ASSERT_TRUE(registry.FindKeysForService("KestraPOS", nCount, &keys));
    EXPECT_EQ(3u, nCount);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta"}), keys);
    // A capacity larger than the list never writes past it.
    std::vector<std::string> one(1);
    nCount = 5;
    ASSERT_TRUE(registry.FindKeysForService("KestraPOS", nCount, &one));
    EXPECT_EQ(3u, nCount);
    EXPECT_EQ(std::vector<std::string>{"Alpha"}, one);
}

TEST_F(CategoryFigures, ValuesCountedAtOpenTimeOnly) {
    AddDevice("Alpha", "KestraPOS");
    m.registry.SetString(Category(), "V1", "Alpha");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    m.registry.SetString(Category(), "V2", "Alpha");   // added after the counts were taken
    std::vector<std::string> values(2);
    DWORD nCount = 2;
    ASSERT_TRUE(registry.FindValuesForKeys(1, {"Alpha"}, nCount, &values));
    EXPECT_EQ(1u, nCount);
    EXPECT_EQ("V1", values[0]);
}

// A value whose data grew after the counts were taken answers
// ERROR_MORE_DATA with nothing usable in the buffer; it is read again whole
// instead of being compared from a buffer that holds no terminator.
struct GrowthCase {
    const char* name;
    std::string grownData;
    DWORD expectedCount;
};

class GrownValue : public RetailSweep, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(GrownValue, IsReadWholeBeforeItIsCompared) {
    const GrowthCase& c = GetParam();
    const std::string longKey = "DeviceWithAVeryLongName";
    m.registry.SetString(Category(), "Ref", "X");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    m.registry.SetString(Category(), "Ref", c.grownData);
    std::vector<std::string> values(1);
    DWORD nCount = 1;
    ASSERT_TRUE(registry.FindValuesForKeys(1, {longKey}, nCount, &values)) << Journal();
    EXPECT_EQ(c.expectedCount, nCount) << "data " << c.grownData << Journal();
    if (c.expectedCount == 1) {
        EXPECT_EQ("Ref", values[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, GrownValue,
                         ::testing::Values(GrowthCase{"NowTheKeyName", "DeviceWithAVeryLongName", 1},
                                           GrowthCase{"NowLongerThanTheKeyName", "DeviceWithAVeryLongNameAndMore", 0},
                                           GrowthCase{"NowAPrefixOfTheKeyName", "DeviceWithAVery", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A category value that has grown again each time it is read is read up
// to four times; one still growing then cannot be shown to refer to the
// key, and stays.
struct GrowingCase {
    const char* name;
    int growingReads;   // the first reads of the run that find it grown (ERROR_MORE_DATA)
    bool stays;
};
class GrowingValue : public RetailSweep, public ::testing::WithParamInterface<GrowingCase> {};

TEST_P(GrowingValue, IsReadUpToFourTimes) {
    AddDevice("Alpha", "KestraPOS");
    m.registry.SetString(Category(), "Ref", "Alpha");
    for (int n = 1; n <= GetParam().growingReads; ++n) m.Fail("RegEnumValueA", ERROR_MORE_DATA, n);
    Run({"KestraPOS", "POSPrinter"});
    EXPECT_FALSE(HasDevice("Alpha")) << Journal();
    EXPECT_EQ(GetParam().stays, m.registry.HasValue(Category(), "Ref")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(Rows, GrowingValue,
                         ::testing::Values(GrowingCase{"GrownOnItsFirstThreeReads", 3, false},
                                           GrowingCase{"StillGrownOnItsFourthRead", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CategoryFigures, ValueRenamedLongerSinceOpenIsStoredByItsFullName) {
    m.registry.SetString(Category(), "V", "Alpha");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    m.registry.Key(Category())->values.clear();
    m.registry.SetString(Category(), "AMuchLongerValueName", "Alpha");
    std::vector<std::string> values(1);
    DWORD nCount = 1;
    ASSERT_TRUE(registry.FindValuesForKeys(1, {"Alpha"}, nCount, &values)) << Journal();
    ASSERT_EQ(1u, nCount);
    EXPECT_EQ("AMuchLongerValueName", values[0]) << "a cut or stale name would delete the wrong value";
}

// The longest name a value may have, 16383 characters, each of them two
// bytes in code page 932, is still read whole once the value has taken it.
TEST_F(CategoryFigures, ValueRenamedToTheLongestDoubleByteNameIsStoredWhole) {
    m.system.ansiCodePage = 932;
    m.registry.SetString(Category(), "V", "Alpha");
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    m.registry.Key(Category())->values.clear();
    std::string strLongest;
    for (int i = 0; i < 16383; ++i) strLongest += "\x83\x41";
    m.registry.SetString(Category(), sim::WideToUtf8(sim::AnsiToWide(strLongest, 932)), "Alpha");
    std::vector<std::string> values(1);
    DWORD nCount = 1;
    ASSERT_TRUE(registry.FindValuesForKeys(1, {"Alpha"}, nCount, &values)) << Journal();
    ASSERT_EQ(1u, nCount) << "the value was never read whole";
    EXPECT_EQ(strLongest, values[0]);
}

TEST_F(CategoryFigures, DataWithoutTerminatorIsComparedWithinItsLength) {
    // REG_BINARY "Alpha" with no zero after it, read into the buffer that
    // still holds the longer value enumerated before it.
    m.registry.SetBinary(Category(), "RawLonger", {'A', 'l', 'p', 'h', 'a', 'x'});
    m.registry.SetBinary(Category(), "Raw", {'A', 'l', 'p', 'h', 'a'});
    CRegistry registry;
    ASSERT_TRUE(registry.OpenCategory("POSPrinter"));
    std::vector<std::string> values(2);
    DWORD nCount = 2;
    ASSERT_TRUE(registry.FindValuesForKeys(1, {"Alpha"}, nCount, &values));
    ASSERT_EQ(1u, nCount) << Journal();
    EXPECT_EQ("Raw", values[0]);
}

TEST_F(CategoryFigures, EmptyCategoryNameIsRefusedBeforeAnyCall) {
    CRegistry registry;
    EXPECT_FALSE(registry.OpenCategory(""));
    EXPECT_FALSE(registry.OpenCategory(nullptr));
    EXPECT_TRUE(m.journal.empty()) << Journal();
}

// ---- trace ----

// Two device keys of the service and one of another, a category value
// naming each of the service's keys.
void SeedCategory(sim::Machine& machine) {
    const std::string strCategory = kOpos32 + "POSPrinter";
    machine.registry.SetString(strCategory + "\\Alpha", "", "KestraPOS");
    machine.registry.SetString(strCategory + "\\Beta", "", "KestraPOS");
    machine.registry.SetString(strCategory + "\\Other", "", "SomethingElse");
    machine.registry.SetString(strCategory, "Receipt", "Alpha");
    machine.registry.SetString(strCategory, "Slip", "Beta");
}

// The seeded category's run, whole: every line, and how SetupAPI's
// application log files each. Both searches find two, and the first key
// goes.
const std::vector<std::string> kSearchedLines{
    "start: \"KestraPOS\" \"POSPrinter\"",
    "open category key HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter (32-bit view): result 1, error 0",
    "device keys that name the service: 2: result 1, error 0",
    "category values that refer to them: 2: result 1, error 0",
    "delete device key \"Alpha\": result 1, error 0"};

struct TraceRow {
    const char* name;
    const char* failCall;   // fails with ERROR_ACCESS_DENIED; nullptr: no fault
    int occurrence;
    std::vector<std::string> stages;   // after kSearchedLines
    // The lines the log files as warnings (the start line counted as 0);
    // every other one is filed as a stage.
    std::vector<size_t> warnings;
};
class RetailSweepTrace : public RetailSweep, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(RetailSweepTrace, SaysEachStageInOrder) {
    const TraceRow& r = GetParam();
    SeedCategory(m);
    if (r.failCall) m.Fail(r.failCall, ERROR_ACCESS_DENIED, r.occurrence);
    Run({"KestraPOS", "POSPrinter"});
    std::vector<std::string> expected = kSearchedLines;
    expected.insert(expected.end(), r.stages.begin(), r.stages.end());
    app_log::ExpectTraced(m, "retailsweep", expected, r.warnings);
}

INSTANTIATE_TEST_SUITE_P(Rows, RetailSweepTrace, ::testing::Values(
    TraceRow{"EachStage", nullptr, 0,
             {"delete device key \"Beta\": result 1, error 0",
              "delete category value \"Receipt\": result 1, error 0",
              "delete category value \"Slip\": result 1, error 0",
              "exit code 0"},
             {}},
    // The values stay when a key cannot go, and the trace says which key.
    TraceRow{"KeyThatCannotGo", "RegDeleteKeyExA", 2,
             {"delete device key \"Beta\": result 0, error 5 (Access is denied.)", "exit code 0"},
             {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Categories of other shapes, and reads that fail: what each search found
// or why it found nothing, as the trace says it between the category's
// open and the exit code.
struct StageRow {
    const char* name;
    std::vector<std::string> devices;   // device keys named for the service; "-" first: one with no value at all
    std::vector<std::string> values;    // category values, each referring to the device of its own name
    const char* failCall;               // nullptr: no fault
    int occurrence;
    DWORD error;
    std::vector<std::string> stages;
};
class RetailSweepStages : public RetailSweep, public ::testing::WithParamInterface<StageRow> {};

TEST_P(RetailSweepStages, TraceWhatEachSearchFound) {
    const StageRow& c = GetParam();
    m.registry.Create(Category());
    for (const auto& device : c.devices) {
        if (device == "-") m.registry.Create(Device("Valueless"));
        else AddDevice(device, "KestraPOS");
    }
    for (const auto& value : c.values) m.registry.SetString(Category(), value, value);
    if (c.failCall) m.Fail(c.failCall, c.error, c.occurrence);
    Run({"KestraPOS", "POSPrinter"});
    std::vector<std::string> expected{
        "start: \"KestraPOS\" \"POSPrinter\"",
        "open category key HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter (32-bit view): result 1, error 0"};
    expected.insert(expected.end(), c.stages.begin(), c.stages.end());
    expected.push_back("exit code 0");
    const auto stages = trace_lines::Stages(m, "retailsweep");
    EXPECT_EQ(expected, stages) << trace_lines::Text(stages);
}

INSTANTIATE_TEST_SUITE_P(Rows, RetailSweepStages, ::testing::Values(
    // A category without device keys has none for the service.
    StageRow{"NoDeviceKeys", {}, {"Alpha"}, nullptr, 0, 0, {"device keys that name the service: 0: result 1, error 0"}},
    // A device key without any value names no service; the next one still counts.
    StageRow{"DeviceKeyWithoutValues", {"-", "Beta"}, {}, nullptr, 0, 0,
             {"device keys that name the service: 1: result 1, error 0",
              "category values that refer to them: 0: result 1, error 0",
              "delete device key \"Beta\": result 1, error 0"}},
    StageRow{"NoCategoryValues", {"Beta"}, {}, nullptr, 0, 0,
             {"device keys that name the service: 1: result 1, error 0",
              "category values that refer to them: 0: result 1, error 0",
              "delete device key \"Beta\": result 1, error 0"}},
    // A value too large to read whole cannot be shown to refer to the key: it stays.
    StageRow{"ValueNeverReadWhole", {"Beta"}, {"Beta"}, "RegEnumValueA", 0, ERROR_MORE_DATA,
             {"device keys that name the service: 1: result 1, error 0",
              "category values that refer to them: 0: result 1, error 0",
              "delete device key \"Beta\": result 1, error 0"}},
    StageRow{"ValueReadFails", {"Beta"}, {"Beta"}, "RegEnumValueA", 1, ERROR_ACCESS_DENIED,
             {"device keys that name the service: 1: result 1, error 0",
              "category values that refer to them: 0: result 0, error 5 (Access is denied.)",
              "delete device key \"Beta\": result 1, error 0"}},
    // Counted, then refused when read again to be stored: the values stay, the line says why.
    StageRow{"ValueReadAgainFails", {"Beta"}, {"Beta"}, "RegEnumValueA", 2, ERROR_ACCESS_DENIED,
             {"device keys that name the service: 1: result 1, error 0",
              "category values that refer to them: 1: result 1, error 0",
              "category values, read again: 0: result 0, error 5 (Access is denied.)",
              "delete device key \"Beta\": result 1, error 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetailSweepTraceFaults, ChangeNoOutcome) {
    auto run = [] { return RunProgram(RunRetailSweep, {"KestraPOS", "POSPrinter"}, "retailsweep.exe"); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the main run", SeedCategory, run), 9);
    auto failing = [](sim::Machine& machine) {
        SeedCategory(machine);
        machine.Fail("RegDeleteKeyExA", ERROR_ACCESS_DENIED, 2);
    };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("a key that cannot go", failing, run), 8);
}

}  // namespace
