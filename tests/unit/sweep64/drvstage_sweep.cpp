// drvstage with every platform call failing in turn, on both of its
// routes, and with hostile text as the package path.
#ifdef CA_HAVE_DRVSTAGE
#include "drvstage.h"
#include "hostile.h"
#include "snapshot.h"
#include "sweep.h"

namespace {

void SeedPackage(sim::Machine& m) {
    m.files.WriteText("C:\\Drivers\\Kestra\\kestra.inf", "[Version]\r\n");
    m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
}

const sweep::Program kDrvStage{
    "drvstage",
    [](sim::Machine&) { return sweep::RunArgs(RunDrvStage, {"C:\\Drivers\\Kestra\\kestra.inf"}); },
    {1},
    false,
    [](snapshot::Json& j) {
        // pnputil adds and installs the package: the one command it may start
        snapshot::DropLaunches(j, {"cmd.exe /C pnputil /add-driver \"C:\\Drivers\\Kestra\\kestra.inf\" /install",
                                   "cmd.exe /C pnputil -i -a \"C:\\Drivers\\Kestra\\kestra.inf\""});
    }};

using DrvStage = sweep::ScenarioSweep;

TEST_P(DrvStage, Sweep) { sweep::Sweep(kDrvStage, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, DrvStage,
                         ::testing::Values(sweep::Scenario{"Windows 10", SeedPackage},
                                           sweep::Scenario{"Windows 8.1",
                                                           [](sim::Machine& m) {
                                                               SeedPackage(m);
                                                               m.system.osMajorVersion = 6;
                                                               m.system.osMinorVersion = 3;
                                                           }}),
                         sweep::ScenarioName);

// A package folder named with '%': pnputil is started directly.
TEST(FaultSweep, DrvStageDirectPnputil) {
    const sweep::Program program{
        "drvstage (pnputil directly)",
        [](sim::Machine&) { return sweep::RunArgs(RunDrvStage, {"C:\\Drivers\\Kestra 50%\\kestra.inf"}); },
        {1},
        false,
        [](snapshot::Json& j) {
            // pnputil by its full path, in either syntax: the one program it may start
            snapshot::DropLaunches(j, {"pnputil /add-driver \"C:\\Drivers\\Kestra 50%\\kestra.inf\" /install",
                                       "pnputil -i -a \"C:\\Drivers\\Kestra 50%\\kestra.inf\""});
        }};
    sweep::Sweep(program, {{"Windows 10", SeedPackage}});
}

TEST(HostileInput, DrvStagePackagePath) {
    for (const auto& input : hostile::Corpus()) {
        sim::Machine m;
        sim::Use use(m);
        SeedPackage(m);
        // The commands it starts are checked one by one below.
        const snapshot::State before = snapshot::Outside(m, {"/process"});
        EXPECT_EQ(1, sweep::RunArgs(RunDrvStage, {input.text})) << input.name;
        for (const auto* launch : m.process.Started()) {
            if (launch->applicationName == "C:\\Windows\\system32\\cmd.exe") {
                EXPECT_TRUE(hostile::CommandIsClean(launch->commandLine, 2))
                    << input.name << ": " << launch->commandLine.substr(0, 200);
                continue;
            }
            // Started directly, pnputil must get the text as one argument, unchanged.
            EXPECT_EQ("C:\\Windows\\system32\\pnputil.exe", launch->applicationName) << input.name;
            EXPECT_EQ((std::vector<std::string>{"pnputil", "/add-driver", input.text, "/install"}),
                      hostile::SplitCommandLine(launch->commandLine))
                << input.name << ": " << launch->commandLine.substr(0, 200);
        }
        EXPECT_EQ(before, snapshot::Outside(m, {"/process"})) << input.name;
        EXPECT_TRUE(m.Leaks().empty()) << input.name;
    }
}

}  // namespace
#endif
