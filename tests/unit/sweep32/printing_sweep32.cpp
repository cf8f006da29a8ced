// queuerefresh and treesweep with every platform call failing in turn, and
// with hostile text in every argument.
#include "hostile.h"
#include "lookalikes.h"
#include "snapshot.h"
#include "sweep.h"

#include "queuerefresh.h"
#include "treesweep.h"

namespace {

const char kModel[] = "Kestra QLX600R (QLX647R)";

void SeedUpgrade(sim::Machine& m) {
    m.system.process32Bit = true;
    m.spooler.AddPrinter("POS-1", kModel, "USB001", 3);
    m.spooler.AddPrinter("Office", "Other Driver", "LPT1:", 1);
    const std::string printers = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
    m.registry.SetDword(printers + "POS-1\\PrinterDriverData", "PrintSpeed", 1);
    m.registry.SetDword(printers + "Office\\PrinterDriverData", "PrintSpeed", 1);
    m.files.WriteText("C:\\Drivers\\kestra.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText("C:\\Windows\\inf\\oem2.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText("C:\\Drivers\\zephmon3.dll", "MZ new");
    m.files.WriteText("C:\\Windows\\system32\\zephmon3.dll", "MZ old");
    m.files.WriteText("C:\\Windows\\SysWOW64\\zephmon3.dll", "MZ old");
    m.files.WriteText("C:\\Windows\\system32\\other.dll", "MZ");
    m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
}

// The 32-bit rundll32 that the x86 program reaches by the system folder's name.
const char kRundll32Run[] = "C:\\Windows\\SysWOW64\\rundll32.exe";

// The reinstall command for a driver environment.
std::string Reinstall(const char* environment) {
    return std::string("\"C:\\Windows\\system32\\rundll32.exe\" C:\\Windows\\system32\\printui.dll,PrintUIEntry "
                       "/ia /K /h \"") +
           environment + "\" /v 3 /m \"Kestra QLX600R (QLX647R)\" /f \"C:\\Windows\\inf\\oem2.inf\" /q";
}

// The upgrade's own changes: the jobs of the driver's queues, the speed
// setting of its queue, the monitor host DLL (which the redirection of this
// 32-bit program sends to SysWOW64; System32's copy must stay) and the
// reinstall command of the environments the program may take the machine
// for: its own Windows's, and x86's only where a fault kept the WOW64 probe
// from answering.
const sweep::Program kQueueRefresh{
    .name = "queuerefresh",
    .run =
        [](sim::Machine&) {
            return sweep::RunArgs(RunQueueRefresh, {kModel, "C:\\Drivers\\kestra.inf", "C:\\Drivers\\zephmon3.dll"});
        },
    .allowedExitCodes = {1},
    .changes = {.registryKeys = {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1\\PrinterDriverData"},
                .files = {"C:\\Windows\\SysWOW64\\zephmon3.dll"},
                .jobsOfDrivers = {kModel},
                .launches = {{kRundll32Run, Reinstall("Windows x64"), sweep::When::Windows64},
                             {kRundll32Run, Reinstall("Windows NT x86"), sweep::When::Windows32}}}};

using QueueRefresh = sweep::ScenarioSweep;

TEST_P(QueueRefresh, Sweep) { sweep::Sweep(kQueueRefresh, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, QueueRefresh,
                         ::testing::Values(sweep::Scenario{"targets and a published INF", SeedUpgrade},
                                           sweep::Scenario{"printui never ends",
                                                           [](sim::Machine& m) {
                                                               SeedUpgrade(m);
                                                               m.process.anyChild.runsForMs = INFINITE;
                                                           }},
                                           sweep::Scenario{"no published INF",
                                                           [](sim::Machine& m) {
                                                               SeedUpgrade(m);
                                                               m.files.Remove("C:\\Windows\\inf\\oem2.inf");
                                                           }},
                                           sweep::Scenario{"published INFs, none equal",
                                                           [](sim::Machine& m) {
                                                               SeedUpgrade(m);
                                                               m.files.WriteText(
                                                                   "C:\\Windows\\inf\\oem2.inf",
                                                                   "[Version]\r\nSignature=\"$Windows NT$\"\r\nX");
                                                               m.files.WriteText("C:\\Windows\\inf\\oem3.inf",
                                                                                 "[Version]\r\n");
                                                           }},
                                           sweep::Scenario{"look-alikes planted",
                                                           [](sim::Machine& m) {
                                                               SeedUpgrade(m);
                                                               (void)lookalikes::Plant(m);
                                                           }}),
                         sweep::ScenarioName);

TEST(HostileInput, QueueRefreshArguments) {
    for (const auto& input : hostile::Corpus()) {
        for (int position : {0, 1, 2}) {
            sim::Machine m;
            sim::Use use(m);
            SeedUpgrade(m);
            std::vector<std::string> args{kModel, "C:\\Drivers\\kestra.inf", "C:\\Drivers\\zephmon3.dll"};
            args[position] = input.text;
            EXPECT_EQ(1, sweep::RunArgs(RunQueueRefresh, args)) << input.name;
            // A hostile driver name matches no printer; the paths never reach the command.
            for (const auto* launch : m.process.Started()) {
                EXPECT_EQ(kRundll32Run, launch->image) << input.name;
                EXPECT_EQ(Reinstall("Windows x64"), launch->commandLine) << input.name;
            }
            EXPECT_EQ(1u, m.registry.GetDword("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office\\"
                                              "PrinterDriverData",
                                              "PrintSpeed"))
                << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Windows\\system32\\other.dll")) << input.name;
            EXPECT_TRUE(m.files.Exists("C:\\Drivers\\kestra.inf")) << input.name;
            EXPECT_TRUE(m.Leaks().empty()) << input.name;
        }
    }
}

void SeedTree(sim::Machine& m) {
    m.files.WriteText("C:\\ProgramData\\Kestra\\Logs\\a.log", "a");
    m.files.WriteText("C:\\ProgramData\\Kestra\\Logs\\b.log", "b");
    m.files.WriteText("C:\\ProgramData\\Kestra\\Logs\\keep\\c.log", "c");
    m.files.WriteText("C:\\ProgramData\\Other\\d.txt", "d");
    m.files.WriteText("C:\\root.txt", "r");
    m.files.WriteText("C:\\Windows\\system32\\kernel32.dll", "MZ");
}

// Its two files and the folder's own entry; the subfolder it keeps and all
// in it stay compared.
const sweep::Program kTreeSweep{
    .name = "treesweep",
    .run = [](sim::Machine&) { return sweep::RunArgs(RunTreeSweep, {"C:\\ProgramData\\Kestra\\Logs"}); },
    .allowedExitCodes = {0, 1},
    .changes = {.files = {"C:\\ProgramData\\Kestra\\Logs\\a.log", "C:\\ProgramData\\Kestra\\Logs\\b.log"},
                .folderEntries = {"C:\\ProgramData\\Kestra\\Logs"}}};

using TreeSweep = sweep::ScenarioSweep;

TEST_P(TreeSweep, Sweep) { sweep::Sweep(kTreeSweep, {GetParam()}); }

// Links a standard user may plant: at the path (removed as a link), above
// it (refused), and in the folder (a file link deleted as a link).
void SeedLinkedTree(sim::Machine& m, const char* link) {
    m.files.WriteText("C:\\ProgramData\\Other\\Logs\\e.log", "e");
    m.files.WriteText("C:\\root.txt", "r");
    m.files.MakeJunction(link, "C:\\ProgramData\\Other");
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, TreeSweep,
                         ::testing::Values(sweep::Scenario{"folder with a subfolder", SeedTree},
                                           sweep::Scenario{"folder of files only",
                                                           [](sim::Machine& m) {
                                                               SeedTree(m);
                                                               m.files.Remove("C:\\ProgramData\\Kestra\\Logs\\keep");
                                                           }},
                                           sweep::Scenario{"folder with a file link",
                                                           [](sim::Machine& m) {
                                                               SeedTree(m);
                                                               m.files.Remove("C:\\ProgramData\\Kestra\\Logs\\b.log");
                                                               m.files.MakeSymbolicLink("C:\\ProgramData\\Kestra\\Logs\\b.log",
                                                                                        "C:\\ProgramData\\Other\\d.txt", false);
                                                           }},
                                           sweep::Scenario{"junction at the path",
                                                           [](sim::Machine& m) {
                                                               SeedLinkedTree(m, "C:\\ProgramData\\Kestra\\Logs");
                                                           }},
                                           sweep::Scenario{"junction above the path",
                                                           [](sim::Machine& m) {
                                                               SeedLinkedTree(m, "C:\\ProgramData\\Kestra");
                                                           }}),
                         sweep::ScenarioName);

TEST(HostileInput, TreeSweepPath) {
    for (const auto& input : hostile::Corpus()) {
        sim::Machine m;
        sim::Use use(m);
        SeedTree(m);
        const int code = sweep::RunArgs(RunTreeSweep, {input.text});
        EXPECT_TRUE(code == 0 || code == 1) << input.name << ": got " << code;
        EXPECT_TRUE(m.files.Exists("C:\\ProgramData\\Other\\d.txt")) << input.name;
        EXPECT_TRUE(m.files.Exists("C:\\ProgramData\\Kestra\\Logs\\a.log")) << input.name;
        EXPECT_TRUE(m.files.Exists("C:\\root.txt")) << input.name << ": the drive's top folder was emptied";
        // Only a full path that names the system folder may empty it; a
        // relative one never reaches the current folder of the installer.
        if (input.name != "forward_slashes") {
            EXPECT_TRUE(m.files.Exists("C:\\Windows\\system32\\kernel32.dll")) << input.name;
        }
        EXPECT_TRUE(m.Leaks().empty()) << input.name;
    }
}

}  // namespace
