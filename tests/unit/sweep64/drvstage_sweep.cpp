// drvstage with every platform call failing in turn (with pnputil ending,
// refusing the package, or never ending), with look-alikes of pnputil
// planted where a search would find them, and with hostile text as the
// package path.
#include "drvstage.h"
#include "hostile.h"
#include "lookalikes.h"
#include "snapshot.h"
#include "sweep.h"

namespace {

using sweep::kPnputil;
const std::string kStart = std::string("\"") + kPnputil + "\" ";

void SeedPackage(sim::Machine& m) {
    m.files.WriteText("C:\\Drivers\\Kestra\\kestra.inf", "[Version]\r\n");
    m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
}

// The system's pnputil adds and installs the package: the one program it
// may start, in the syntax of the Windows it may take the machine for.
const sweep::Program kDrvStage{
    .name = "drvstage",
    .run = [](sim::Machine&) { return sweep::RunArgs(RunDrvStage, {"C:\\Drivers\\Kestra\\kestra.inf"}); },
    .allowedExitCodes = {1},
    .changes = {.launches = {{kPnputil, kStart + "/add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install",
                              sweep::When::Windows10},
                             {kPnputil, kStart + "-i -a \"C:\\Drivers\\Kestra\\kestra.inf\"",
                              sweep::When::OlderWindows}}}};

using DrvStage = sweep::ScenarioSweep;

TEST_P(DrvStage, Sweep) { sweep::Sweep(kDrvStage, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, DrvStage,
                         ::testing::Values(sweep::Scenario{"Windows 10", SeedPackage},
                                           sweep::Scenario{"pnputil never ends",
                                                           [](sim::Machine& m) {
                                                               SeedPackage(m);
                                                               m.process.anyChild.runsForMs = INFINITE;
                                                           }},
                                           sweep::Scenario{"pnputil refuses the package",
                                                           [](sim::Machine& m) {
                                                               SeedPackage(m);
                                                               m.process.anyChild.exitCode = 0xE000023D;
                                                           }},
                                           sweep::Scenario{"Windows 10 build 10240",
                                                           [](sim::Machine& m) {
                                                               SeedPackage(m);
                                                               m.system.osBuildNumber = 10240;
                                                           }},
                                           sweep::Scenario{"Windows 8.1",
                                                           [](sim::Machine& m) {
                                                               SeedPackage(m);
                                                               m.system.osMajorVersion = 6;
                                                               m.system.osMinorVersion = 3;
                                                           }},
                                           sweep::Scenario{"look-alikes planted",
                                                           [](sim::Machine& m) {
                                                               SeedPackage(m);
                                                               (void)lookalikes::Plant(m);
                                                           }}),
                         sweep::ScenarioName);

TEST(HostileInput, DrvStagePackagePath) {
    for (const auto& input : hostile::Corpus()) {
        sim::Machine m;
        sim::Use use(m);
        SeedPackage(m);
        // The commands it starts are checked one by one below.
        const snapshot::State before = snapshot::Outside(m, {"/process"});
        EXPECT_EQ(1, sweep::RunArgs(RunDrvStage, {input.text})) << input.name;
        for (const auto* launch : m.process.Started()) {
            // The system's pnputil, and the text as one argument, unchanged.
            EXPECT_EQ(kPnputil, launch->image) << input.name;
            EXPECT_EQ((std::vector<std::string>{kPnputil, "/add-driver", input.text, "/install"}),
                      hostile::SplitCommandLine(launch->commandLine))
                << input.name << ": " << launch->commandLine.substr(0, 200);
        }
        EXPECT_EQ(before, snapshot::Outside(m, {"/process"})) << input.name;
        EXPECT_TRUE(m.Leaks().empty()) << input.name;
    }
}

}  // namespace
