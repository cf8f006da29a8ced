// The machine differ on pairs of small machines: one row per kind of
// change in each area, each with the exact lines it must give, and the
// things it must not see (the journal, the machine's own tuning, letter
// case of a name).
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_diff.h"
#include "sim/machine.h"

namespace {

using simtry::Json;

// The document ReadMachine gives for a machine built in memory.
Json DocumentOf(const sim::Machine& m) { return simtry::MachineFromText(m.SaveJson()); }

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "\n  " + l;
    return s.empty() ? " (none)" : s;
}

// Both machines start from the same base; each row changes one or both.
using Change = std::function<void(sim::Machine&)>;
void Base(sim::Machine& m) {
    m.spooler.AddPrinter("Office", "Other Driver", "LPT1:");
    m.spooler.drivers.push_back({u"Other Driver", u"Windows x64", {}});
    m.spooler.monitors.push_back({u"Local Port", u"Windows x64", u"localspl.dll"});
    m.devices.AddPrintQueue("Office", "SWD\\PRINTENUM\\{0001}");
    m.registry.SetDword("HKCU\\Software\\Orvanta\\Lumacrest", "Count", 7);
    m.registry.SetString("HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Dev", "",
                         "Orvanta.QLX.SO");
    m.files.WriteText("C:\\Windows\\System32\\zephmon3.dll", "MZ 1.0");
    m.files.MakeFolder("C:\\ProgramData\\Orvanta\\KQLX420Logs");
    m.files.WriteText("C:\\ProgramData\\Orvanta\\KQLX420Logs\\a.log", "line\r\n");
    m.files.WriteText("C:\\ProgramData\\Orvanta\\KQLX420Logs\\b.log", "line\r\n");
}
void Nothing(sim::Machine&) {}

struct DiffCase {
    const char* name;
    Change before;
    Change after;
    std::vector<std::string> expected;
    std::set<std::string> areas = {};
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class MachineDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(MachineDiff, ListsEachDifferenceOnce) {
    const DiffCase& c = GetParam();
    sim::Machine a, b;
    Base(a);
    Base(b);
    c.before(a);
    c.after(b);
    const auto got = simtry::OrderedLines(simtry::DiffMachines(DocumentOf(a), DocumentOf(b), c.areas));
    EXPECT_EQ(c.expected, got) << "got:" << Joined(got) << "\nexpected:" << Joined(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, MachineDiff,
    ::testing::Values(
        DiffCase{"Identical", Nothing, Nothing, {}},
        // The journal, the clock, call costs, pending times and the faults a
        // file scripts are no state of the machine.
        DiffCase{"JournalAndTuningOnly", Nothing,
                 [](sim::Machine& m) {
                     m.journal.push_back({"Sleep", {"1000"}, "", 0});
                     m.system.AdvanceClock(5000);
                     m.services.callCostMs = 9;
                     m.services.Spooler().stopPendingMs = 300;
                     m.services.Spooler().refuseStart = 5;
                     m.spooler.printers[0].refuseOpen = true;
                     m.registry.Key("HKCU\\Software\\Orvanta")->refuseDelete = true;
                     m.files.SetInUse("C:\\Windows\\System32\\zephmon3.dll");
                     m.devices.devices[0].removal = sim::DeviceRemoval::Refuses;
                     m.system.process32Bit = true;
                 },
                 {}},
        // Windows matches these names without regard to case; so does the comparison.
        DiffCase{"LetterCaseOfNamesOnly", Nothing,
                 [](sim::Machine& m) {
                     m.spooler.printers[0].name = u"OFFICE";
                     m.registry.Delete("HKCU\\Software\\Orvanta\\Lumacrest");
                     m.registry.SetDword("HKCU\\Software\\Orvanta\\LUMACREST", "count", 7);
                 },
                 {}},
        DiffCase{"PrinterAdded", Nothing,
                 [](sim::Machine& m) { m.spooler.AddPrinter("Kestra Receipt", "Kestra QLX420 Cutter (QLX424)", "USB001", 2); },
                 {"printer added: \"Kestra Receipt\" (driver \"Kestra QLX420 Cutter (QLX424)\", port \"USB001\", 2 jobs)"}},
        DiffCase{"PrinterRemoved", Nothing, [](sim::Machine& m) { m.spooler.printers.clear(); },
                 {"printer removed: \"Office\" (driver \"Other Driver\", port \"LPT1:\")"}},
        DiffCase{"PrinterChanged", Nothing,
                 [](sim::Machine& m) {
                     m.spooler.printers[0].port = u"USB002";
                     m.spooler.printers[0].jobs = 3;
                 },
                 {"printer changed: \"Office\": jobs 0 -> 3",
                  "printer changed: \"Office\": port \"LPT1:\" -> \"USB002\""}},
        DiffCase{"DriverAndMonitor", Nothing,
                 [](sim::Machine& m) {
                     m.spooler.drivers.push_back({u"Kestra QLX420 Cutter (QLX424)", u"Windows x64", {}});
                     m.spooler.drivers.push_back({u"Kestra QLX420 Cutter (QLX424)", u"Windows NT x86", {}});
                     m.spooler.monitors[0].dll = u"localspl2.dll";
                 },
                 {"printer driver added: \"Kestra QLX420 Cutter (QLX424)\" (Windows NT x86)",
                  "printer driver added: \"Kestra QLX420 Cutter (QLX424)\" (Windows x64)",
                  "monitor changed: \"Local Port\" (Windows x64): dll localspl.dll -> localspl2.dll"}},
        DiffCase{"MonitorRemoved",
                 [](sim::Machine& m) { m.spooler.monitors.push_back({u"Kestra Language Monitor", u"Windows x64", u"zephmon3.dll"}); },
                 Nothing, {"monitor removed: \"Kestra Language Monitor\" (Windows x64, zephmon3.dll)"}},
        DiffCase{"DevicesAddedAndRemoved", Nothing,
                 [](sim::Machine& m) {
                     m.devices.devices.clear();
                     m.devices.AddPrintQueue("Kestra Receipt", "SWD\\PRINTENUM\\{0002}");
                 },
                 {"print-queue device removed: SWD\\PRINTENUM\\{0001} \"Office\"",
                  "print-queue device added: SWD\\PRINTENUM\\{0002} \"Kestra Receipt\""}},
        DiffCase{"RegistryBothViews", Nothing,
                 [](sim::Machine& m) {
                     m.registry.SetDword("HKCU\\Software\\Orvanta\\Lumacrest", "Count", 8);
                     m.registry.Delete("HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Dev");
                     m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Kestra QLX420", "HelpPath", "C:\\Help\\en");
                 },
                 {"registry value changed: HKCU\\Software\\Orvanta\\Lumacrest\\[Count]: dword 7 -> dword 8",
                  "registry key added: HKLM\\SOFTWARE\\Orvanta",
                  "registry key added: HKLM\\SOFTWARE\\Orvanta\\Kestra QLX420",
                  "registry value added: HKLM\\SOFTWARE\\Orvanta\\Kestra QLX420\\[HelpPath]: sz \"C:\\Help\\en\"",
                  "registry key removed: HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Dev "
                  "(with 1 value)"}},
        DiffCase{"RegistryValueRemovedAndBinary", Nothing,
                 [](sim::Machine& m) {
                     m.registry.Key("HKCU\\Software\\Orvanta\\Lumacrest")->values.clear();
                     m.registry.SetBinary("HKCU\\Software\\Orvanta", "Blob", {0x0a, 0xff});
                 },
                 {"registry value added: HKCU\\Software\\Orvanta\\[Blob]: binary 0aff",
                  "registry value removed: HKCU\\Software\\Orvanta\\Lumacrest\\[Count]: dword 7"}},
        // The deletions at the next restart: their strings, empty ones too.
        DiffCase{"MultiStringValue", Nothing,
                 [](sim::Machine& m) {
                     static const char16_t kList[] = u"\\??\\C:\\a.dll\0\0\\??\\C:\\b\0!\\??\\C:\\c\0\0";
                     const std::u16string list(kList, sizeof kList / sizeof kList[0] - 1);
                     std::vector<BYTE> bytes;
                     for (char16_t c : list)
                         bytes.insert(bytes.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8)});
                     m.registry.SetBinary("HKLM\\SOFTWARE\\Orvanta", "Pending", bytes, REG_MULTI_SZ);
                     m.registry.SetBinary("HKLM\\SOFTWARE\\Orvanta", "Odd", {0x41, 0x00}, REG_MULTI_SZ);
                 },
                 {"registry key added: HKLM\\SOFTWARE\\Orvanta",
                  "registry value added: HKLM\\SOFTWARE\\Orvanta\\[Odd]: multi_sz 4100",
                  "registry value added: HKLM\\SOFTWARE\\Orvanta\\[Pending]: multi_sz \"\\??\\C:\\a.dll\", \"\", "
                  "\"\\??\\C:\\b\", \"!\\??\\C:\\c\""}},
        DiffCase{"FilesAddedRemovedChanged", Nothing,
                 [](sim::Machine& m) {
                     m.files.WriteText("C:\\Windows\\System32\\zephmon3.dll", "MZ 1.1");
                     m.files.Remove("C:\\ProgramData\\Orvanta\\KQLX420Logs");
                     m.files.WriteBytes("C:\\Windows\\SysWOW64\\zephmon3.dll", {0x4d, 0x5a, 0x00});
                     m.files.SetReadOnly("C:\\Windows\\System32\\zephmon3.dll");
                 },
                 {"folder removed: C:\\ProgramData\\Orvanta\\KQLX420Logs (with 2 entries)",
                  "file changed: C:\\Windows\\System32\\zephmon3.dll: \"MZ 1.0\" -> \"MZ 1.1\"",
                  "file changed: C:\\Windows\\System32\\zephmon3.dll: attributes 0x00000020 -> 0x00000021",
                  "file added: C:\\Windows\\SysWOW64\\zephmon3.dll (3 bytes)"}},
        DiffCase{"ServiceStateAndServiceAdded", Nothing,
                 [](sim::Machine& m) {
                     m.services.Spooler().state = SERVICE_STOPPED;
                     m.services.Add("PlugPlay", SERVICE_RUNNING);
                 },
                 {"service added: PlugPlay (RUNNING)", "service Spooler: RUNNING -> STOPPED"}},
        DiffCase{"ProcessStarted", Nothing,
                 [](sim::Machine& m) {
                     sim::ProcessLaunch l;
                     l.hasApplicationName = true;
                     l.applicationName = "C:\\Windows\\system32\\pnputil.exe";
                     l.hasCommandLine = true;
                     l.commandLine = "\"C:\\Windows\\system32\\pnputil.exe\" /delete-driver \"C:\\Windows\\inf\\oem42.inf\"";
                     l.started = l.finished = true;
                     l.exitCode = 0;
                     m.process.launches.push_back(l);
                 },
                 {"process started: C:\\Windows\\system32\\pnputil.exe: \"C:\\Windows\\system32\\pnputil.exe\" "
                  "/delete-driver \"C:\\Windows\\inf\\oem42.inf\" (exit code 0)"}},
        DiffCase{"InstallerProperty",
                 [](sim::Machine& m) { m.msi.SetProperty(m.msi.NewInstall(), "PD_NAME", "QLX420"); },
                 [](sim::Machine& m) {
                     const uint32_t h = m.msi.NewInstall();
                     m.msi.SetProperty(h, "PD_NAME", "QLX420");
                     m.msi.SetProperty(h, "PDACCEPTED", "1");
                 },
                 {"installer property added: PDACCEPTED = \"1\""}},
        DiffCase{"SystemFieldsInOtherWords", Nothing,
                 [](sim::Machine& m) {
                     m.system.osBuildNumber = 22631;
                     m.system.SetEnv("TEMP", "C:\\Windows\\Temp");
                 },
                 {"system: environment.TEMP (none) -> \"C:\\Windows\\Temp\"",
                  "system: osVersion.build 19045 -> 22631"}},
        // Only the areas asked for.
        DiffCase{"SelectedAreas", Nothing,
                 [](sim::Machine& m) {
                     m.spooler.printers.clear();
                     m.registry.SetDword("HKCU\\Software\\Orvanta\\Lumacrest", "Count", 8);
                     m.services.Spooler().state = SERVICE_STOPPED;
                 },
                 {"registry value changed: HKCU\\Software\\Orvanta\\Lumacrest\\[Count]: dword 7 -> dword 8",
                  "service Spooler: RUNNING -> STOPPED"},
                 {"registry", "services"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file with what the machine does not model (an area, a registry root)
// is refused, naming where, rather than compared in part; the journal is
// never part of a machine read for comparison.
TEST(MachineDiffAreas, WhatTheMachineDoesNotKnowIsRefusedAndTheJournalLeftOut) {
    for (const auto& [text, where] : std::vector<std::pair<std::string, std::string>>{
             {R"({"ports": {"USB001": {"monitor": "USB Monitor"}}})", "/ports: unknown key"},
             {R"({"registry": {"HKCR": {"keys": {".prn": {}}}}})", "/registry/HKCR: unknown key"}}) {
        try {
            simtry::MachineFromText(text);
            ADD_FAILURE() << "loaded: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(where)) << "got: " << e.what();
        }
    }
    const Json b = simtry::MachineFromText(R"({"journal": ["x"]})");
    EXPECT_FALSE(b.contains("journal"));
}

TEST(MachineDiffAreas, AnAreaNeitherMachineHasIsRefused) {
    const Json a = simtry::MachineFromText("{}");
    EXPECT_THROW(simtry::DiffMachines(a, a, {"spooler", "printers"}), std::invalid_argument);
}

}  // namespace
