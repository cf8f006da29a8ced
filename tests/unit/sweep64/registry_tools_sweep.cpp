// retailsweep, guidepath and prefsweep with every platform call failing in
// turn, and with hostile text in every argument.
#include "hostile.h"
#include "snapshot.h"
#include "sweep.h"

#include "retailsweep.h"
#include "guidepath.h"
#include "prefsweep.h"

namespace {

const char kOpos32[] = "HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter";

// Registrations of two services in both views, and keys nobody may touch.
void SeedRegistrations(sim::Machine& m) {
    for (const char* view : {"HKLM\\SOFTWARE\\Wow6432Node", "HKLM\\SOFTWARE"}) {
        const std::string cat = std::string(view) + "\\OLEforRetail\\ServiceOPOS\\POSPrinter";
        m.registry.SetString(cat + "\\KestraQLX", "", "KestraSO.Service");
        m.registry.SetString(cat + "\\KestraQLX2", "", "kestraso.service");
        m.registry.SetString(cat + "\\Other", "", "Other.Service");
        m.registry.Create(cat + "\\NoDefault");
        m.registry.SetString(cat, "Default", "KestraQLX");
        m.registry.SetString(cat, "Alias", "Other");
        m.registry.SetString(std::string(view) + "\\OLEforRetail\\ServiceOPOS\\CashDrawer\\KestraQLX", "",
                             "KestraSO.Service");
    }
    m.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest\\Settings", "Speed", "2");
    m.registry.SetString("HKCU\\Software\\Orvanta\\Keep", "v", "1");
    m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
}

const sweep::Program kRetailSweep{
    .name = "retailsweep",
    .run = [](sim::Machine&) { return sweep::RunArgs(RunRetailSweep, {"KestraSO.Service", "POSPrinter"}); },
    .allowedExitCodes = {0},
    .changes = {.registryKeys = {kOpos32}}};

using RetailSweep = sweep::ScenarioSweep;

TEST_P(RetailSweep, Sweep) { sweep::Sweep(kRetailSweep, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, RetailSweep,
                         ::testing::Values(sweep::Scenario{"registrations", SeedRegistrations},
                                           sweep::Scenario{"nothing registered", [](sim::Machine&) {}}),
                         sweep::ScenarioName);

TEST(HostileInput, RetailSweepArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1}) {
            sim::Machine m;
            sim::Use use(m);
            SeedRegistrations(m);
            const snapshot::State before = snapshot::Outside(m, {snapshot::RegistryPointer(kOpos32)});
            const int code = position == 0 ? sweep::RunArgs(RunRetailSweep, {input.text, "POSPrinter"})
                                           : sweep::RunArgs(RunRetailSweep, {"KestraSO.Service", input.text});
            EXPECT_EQ(0, code) << input.name;
            EXPECT_EQ(before, snapshot::Outside(m, {snapshot::RegistryPointer(kOpos32)})) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}

const sweep::Program kGuidePath{
    .name = "guidepath",
    .run =
        [](sim::Machine&) {
            return sweep::RunArgs(RunGuidePath, {"SOFTWARE\\Orvanta\\Lumacrest", "C:\\Help\\", "\\index.htm"});
        },
    .allowedExitCodes = {0},
    .changes = {.registryKeys = {"HKLM\\SOFTWARE\\Orvanta\\Lumacrest"}}};

using GuidePath = sweep::ScenarioSweep;

TEST_P(GuidePath, Sweep) { sweep::Sweep(kGuidePath, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, GuidePath,
                         ::testing::Values(sweep::Scenario{"key exists",
                                                           [](sim::Machine& m) {
                                                               SeedRegistrations(m);
                                                               m.registry.SetString(
                                                                   "HKLM\\SOFTWARE\\Orvanta\\Lumacrest", "Version", "3");
                                                               m.system.userLcid = 0x0411;
                                                           }},
                                           sweep::Scenario{"key missing", SeedRegistrations}),
                         sweep::ScenarioName);

TEST(HostileInput, GuidePathArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1, 2}) {
            sim::Machine m;
            sim::Use use(m);
            SeedRegistrations(m);
            std::vector<std::string> args{"SOFTWARE\\Orvanta\\Help", "C:\\Help\\", ""};
            args[position] = input.text;
            const snapshot::State hkcuBefore = snapshot::Outside(m, {"/registry/HKLM"});
            EXPECT_EQ(0, sweep::RunArgs(RunGuidePath, args)) << input.name;
            // Only HKLM may change, and only by a HelpPath value and the keys that hold it.
            EXPECT_EQ(hkcuBefore, snapshot::Outside(m, {"/registry/HKLM"})) << input.name;
            EXPECT_EQ("1", m.registry.GetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v")) << input.name;
            EXPECT_EQ("KestraQLX", m.registry.GetString(kOpos32, "Default")) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}

const char kSettings[] = "HKCU\\Software\\Orvanta\\Lumacrest";

void SeedSettingsTree(sim::Machine& m) {
    SeedRegistrations(m);
    const std::string base = "HKCU\\Software\\Orvanta\\Lumacrest";
    for (const char* sub : {"\\Printers\\POS-1\\Layout", "\\Printers\\POS-2", "\\Fonts\\A\\B\\C\\D"})
        m.registry.SetString(base + sub, "v", "x");
    m.registry.SetDword(base, "Version", 3);
}

const sweep::Program kPrefSweep{
    .name = "prefsweep",
    .run = [](sim::Machine&) { return sweep::RunArgs(RunPrefSweep, {"HKCU", "Software\\Orvanta"}); },
    .allowedExitCodes = {0, ERROR_FILE_NOT_FOUND},   // or the Win32 code of the failing call
    .changes = {.registryKeys = {"HKCU\\Software\\Orvanta\\Lumacrest"}},
    .injectedErrorAllowed = true};

using PrefSweep = sweep::ScenarioSweep;

TEST_P(PrefSweep, Sweep) { sweep::Sweep(kPrefSweep, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, PrefSweep,
                         ::testing::Values(sweep::Scenario{"deep settings tree", SeedSettingsTree},
                                           sweep::Scenario{"no settings",
                                                           [](sim::Machine& m) {
                                                               SeedRegistrations(m);
                                                               m.registry.Delete(kSettings);
                                                           }}),
                         sweep::ScenarioName);

TEST(HostileInput, PrefSweepArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1, 2}) {
            sim::Machine m;
            sim::Use use(m);
            SeedSettingsTree(m);
            std::vector<std::string> args{"HKCU", "Software\\Orvanta", "Lumacrest"};
            args[position] = input.text;
            const snapshot::State before = snapshot::Outside(m, {snapshot::RegistryPointer(kSettings)});
            const int code = sweep::RunArgs(RunPrefSweep, args);
            // Done, nothing to remove, or a name the registry cannot take
            // (empty, or starting with a backslash).
            EXPECT_TRUE(code == 0 || code == ERROR_FILE_NOT_FOUND || code == ERROR_BADKEY || code == ERROR_BAD_PATHNAME)
                << input.name << " at " << position << ": got exit code " << code << ", expected 0, 2, 161 or 1010";
            // Only the settings key may go, whatever the text.
            EXPECT_EQ(before, snapshot::Outside(m, {snapshot::RegistryPointer(kSettings)})) << input.name;
            EXPECT_EQ("1", m.registry.GetString("HKCU\\Software\\Orvanta\\Keep", "v")) << input.name;
            EXPECT_EQ("1", m.registry.GetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v")) << input.name;
            EXPECT_EQ("KestraQLX", m.registry.GetString(kOpos32, "Default")) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}

}  // namespace
