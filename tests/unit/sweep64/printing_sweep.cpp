// queuepurge and sentrypurge with every platform call failing in turn, and
// with hostile text in every argument.
#include "hostile.h"
#include "lookalikes.h"
#include "removal_machine.h"
#include "snapshot.h"
#include "sweep.h"

#include "queuepurge.h"
#include "sentrypurge.h"

namespace {

using removal::kDriver;

using sweep::kPnputil;

// pnputil's start: Windows 10 from build 14393 on takes the published
// INF's path, older Windows its name only (and so does a Windows 10 whose
// version test failed): the system's pnputil, either way.
const std::string kPnputilStart = std::string("\"") + kPnputil + "\" ";

// The removal machine with two queues of the driver (one with jobs) and
// their devices.
void SeedDriver(sim::Machine& m) {
    removal::Seed(m);
    removal::AddQueue(m, "POS-1", 2, true, "SWD\\PRINTENUM\\{A1}");
    removal::AddQueue(m, "POS-2", 0, true, "SWD\\PRINTENUM\\{A2}");
}

// The removal's own changes: the driver's queues and their devices, the
// driver (and what the spooler keeps of its deleted queues until it
// restarts), its folder (now, or, for files of it the spooler still held
// when a fault kept a queue, and the folder, at the next restart), the
// published INF and the pnputil command that deletes it; everything else,
// the Spooler's state included, must be as it was.
const sweep::Program kQueuePurge{
    .name = "queuepurge",
    .run =
        [](sim::Machine&) {
            return sweep::RunArgs(RunQueuePurge, {kDriver, removal::kFolderArgument, removal::kPackageInf});
        },
    .allowedExitCodes = {0},
    .changes = {.files = {removal::kDriverFolder, removal::kPublishedInf},
                .pendingDeletions = {removal::kDriverFolder},
                .printersOfDrivers = {kDriver},
                .drivers = {kDriver},
                .queueDevices = {"POS-1", "POS-2"},
                .launches = {{kPnputil, kPnputilStart + "/delete-driver \"" + removal::kPublishedInf + "\"",
                              sweep::When::Windows10},
                             {kPnputil, kPnputilStart + "-d \"oem5.inf\"", sweep::When::OlderWindows}}}};

using QueuePurge = sweep::ScenarioSweep;

TEST_P(QueuePurge, Sweep) { sweep::Sweep(kQueuePurge, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, QueuePurge,
                         ::testing::Values(sweep::Scenario{"targets and a published INF", SeedDriver},
                                           sweep::Scenario{"pnputil never ends",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               m.process.anyChild.runsForMs = INFINITE;
                                                           }},
                                           sweep::Scenario{"targets on Windows 10 build 10586",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               m.system.osBuildNumber = 10586;
                                                           }},
                                           sweep::Scenario{"targets on Windows 8.1",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               m.system.osMajorVersion = 6;
                                                               m.system.osMinorVersion = 3;
                                                           }},
                                           sweep::Scenario{"look-alikes planted",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               (void)lookalikes::Plant(m);
                                                           }},
                                           sweep::Scenario{"nothing of the driver", removal::Seed},
                                           // A reader holds one of its files: it and the folder
                                           // are marked for the restart.
                                           sweep::Scenario{"a driver file held",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               m.files.SetInUse(std::string(removal::kDriverFolder) +
                                                                                "\\ktm88.gpd");
                                                           }}),
                         sweep::ScenarioName);

TEST(HostileInput, QueuePurgeArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1, 2}) {
            sim::Machine m;
            sim::Use use(m);
            SeedDriver(m);
            std::vector<std::string> args{kDriver, removal::kFolderArgument, removal::kPackageInf};
            args[position] = input.text;
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(0, sweep::RunArgs(RunQueuePurge, args)) << input.name;
            (void)::testing::internal::GetCapturedStdout();
            // Outside text never reaches pnputil: its one argument is a published INF of the INF folder.
            for (const auto* launch : m.process.Started()) {
                EXPECT_EQ(kPnputil, launch->image) << input.name;
                const std::vector<std::string> split = hostile::SplitCommandLine(launch->commandLine);
                const std::string folder = "C:\\Windows\\inf\\oem";
                EXPECT_TRUE(split.size() == 3 && split[0] == kPnputil && split[1] == "/delete-driver" &&
                            split[2].rfind(folder, 0) == 0 && split[2].find('\\', folder.size()) == std::string::npos)
                    << input.name << ": " << launch->commandLine.substr(0, 200);
            }
            // Never anything of another driver, nor any file outside the driver directory and the INF folder.
            EXPECT_TRUE(m.spooler.HasPrinter("Office")) << input.name;
            EXPECT_TRUE(m.files.Exists(removal::kOtherDriverFile)) << input.name;
            EXPECT_TRUE(m.files.Exists(removal::kMonitorDll)) << input.name;
            EXPECT_TRUE(m.files.Exists(removal::kPackageInf)) << input.name;
            EXPECT_TRUE(m.devices.Has("SWD\\PRINTENUM\\{0B22}")) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}

// The monitor and its DLL, or the DLL's deletion at the next restart when a
// fault made it look held; the folder redirection is compared: it must be
// on again.
const sweep::Program kSentryPurge{
    .name = "sentrypurge",
    .run = [](sim::Machine&) { return sweep::RunArgs(RunSentryPurge, {"KestraLM.dll", "KESTRA LangMon"}); },
    .allowedExitCodes = {0},
    .changes = {.files = {removal::kMonitorDll},
                .pendingDeletions = {removal::kMonitorDll},
                .monitors = {"Kestra LangMon"}}};

using SentryPurge = sweep::ScenarioSweep;

TEST_P(SentryPurge, Sweep) { sweep::Sweep(kSentryPurge, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, SentryPurge,
                         ::testing::Values(sweep::Scenario{"monitor present", SeedDriver},
                                           sweep::Scenario{"monitor DLL absent",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               m.files.Remove(removal::kMonitorDll);
                                                           }},
                                           // A reader holds it: it is marked for the restart.
                                           sweep::Scenario{"monitor DLL held",
                                                           [](sim::Machine& m) {
                                                               SeedDriver(m);
                                                               m.files.SetInUse(removal::kMonitorDll);
                                                           }}),
                         sweep::ScenarioName);

TEST(HostileInput, SentryPurgeArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1}) {
            sim::Machine m;
            sim::Use use(m);
            SeedDriver(m);
            std::vector<std::string> args{"KestraLM.dll", "Kestra LangMon"};
            args[position] = input.text;
            EXPECT_EQ(0, sweep::RunArgs(RunSentryPurge, args)) << input.name;
            EXPECT_TRUE(m.files.Exists(removal::kOtherMonitorDll)) << input.name;
            EXPECT_TRUE(m.files.Exists(removal::kPackageInf)) << input.name;
            EXPECT_TRUE(m.files.Exists(std::string(removal::kDriverFolder) + "\\ktm88.dll")) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}

}  // namespace
