// One machine for the removal tools: the driver with its files, folder,
// package INF and the published copy of it, no queue of its own yet; and
// things of others that a removal must leave alone (another driver with a
// queue, its device and files, an unrelated published INF, two language
// monitors with their DLLs, a registry value).
#pragma once

#include <string>

#include "sim/machine.h"

namespace removal {

constexpr char kDriver[] = "Kestra TM-T88 Receipt";
constexpr char16_t kDriverW[] = u"Kestra TM-T88 Receipt";
constexpr char kFolderArgument[] = "KestraTM";   // as the installer passes it; lower-cased before use
constexpr char kDriverFolder[] = "C:\\Windows\\system32\\spool\\drivers\\x64\\kestratm";
constexpr char kOtherDriverFile[] = "C:\\Windows\\system32\\spool\\drivers\\x64\\other\\other.dll";
constexpr char kPackageInf[] = "C:\\Drivers\\Kestra\\kestra.inf";
constexpr char kInfText[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";
constexpr char kPublishedInf[] = "C:\\Windows\\inf\\oem5.inf";
constexpr char kMonitorDll[] = "C:\\Windows\\system32\\KestraLM.dll";
constexpr char kOtherMonitorDll[] = "C:\\Windows\\system32\\othermon.dll";

inline void Seed(sim::Machine& m) {
    const std::string folder = kDriverFolder;
    m.spooler.drivers.push_back({kDriverW, u"Windows x64", {folder + "\\ktm88.dll", folder + "\\ktm88.gpd"}});
    m.spooler.drivers.push_back({u"Other Driver", u"Windows x64", {kOtherDriverFile}});
    m.files.WriteText(folder + "\\ktm88.dll", "MZ");
    m.files.WriteText(folder + "\\ktm88.gpd", "*GPD");
    m.files.WriteText(kOtherDriverFile, "MZ");
    m.spooler.AddPrinter("Office", "Other Driver", "LPT1:", 1);
    m.devices.AddPrintQueue("Office", "SWD\\PRINTENUM\\{0B22}");
    m.files.WriteText(kPackageInf, kInfText);
    m.files.WriteText(kPublishedInf, kInfText);
    m.files.WriteText("C:\\Windows\\inf\\oem1.inf", "[Version]\r\nSignature=\"$Chicago$\"\r\n");
    m.spooler.monitors.push_back({u"Kestra LangMon", u"Windows x64", u"KestraLM.dll"});
    m.spooler.monitors.push_back({u"othermon", u"Windows x64", u"othermon.dll"});
    m.files.WriteText(kMonitorDll, "MZ");
    m.files.WriteText(kOtherMonitorDll, "MZ");
    m.registry.SetString("HKLM\\SOFTWARE\\Orvanta\\Keep", "v", "1");
    // Every Windows has it; a deletion at the next restart is kept there.
    m.registry.Create(sim::kSessionManagerKey);
}

// A queue of the driver, with its print-queue device unless told otherwise.
inline void AddQueue(sim::Machine& m, const std::string& name, DWORD jobs = 0, bool withDevice = true,
                     const std::string& instanceId = "") {
    m.spooler.AddPrinter(name, kDriver, "USB001", jobs);
    if (!withDevice) return;
    if (instanceId.empty()) m.devices.AddPrintQueue(name);
    else m.devices.AddPrintQueue(name, instanceId);
}

}  // namespace removal
