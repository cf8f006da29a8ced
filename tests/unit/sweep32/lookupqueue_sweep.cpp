// CheckPD with every platform call it makes failing in turn.
#include <stdexcept>

#include "lookupqueue.h"
#include "snapshot.h"
#include "sweep.h"

namespace {

constexpr uint32_t kInstall = 0x4001;

// `answer`: PDACCEPTED on this machine ("0": what the name looks for is there).
sweep::Scenario WithName(const char* name, const char* pdName, std::function<void(sim::Machine&)> more,
                         const char* answer) {
    return {name,
            [=](sim::Machine& m) {
                m.system.process32Bit = true;
                const uint32_t h = m.msi.NewInstall();
                if (h != kInstall) throw std::logic_error("the installation handle is not the one CheckPD is given");
                if (pdName) m.msi.SetProperty(h, "PD_NAME", pdName);
                if (more) more(m);
            },
            answer};
}

// It only reads, and answers through PDACCEPTED; every other installer
// property (PD_NAME) stays as it was. A fault makes a lookup find nothing,
// which accepts the install ("1"); it never makes CheckPD find what is not
// there. A failing MsiSetPropertyW leaves the property unset.
const sweep::Program kCheckPD{
    .name = "CheckPD",
    .run = [](sim::Machine&) { return static_cast<int>(CheckPD(kInstall)); },
    .allowedExitCodes = {0},
    .changes = {.pointers = {snapshot::InstallerProperty(kInstall, "PDACCEPTED")}},
    .answer = [](const sim::Machine& m) { return m.msi.GetProperty(kInstall, "PDACCEPTED"); },
    .answerUnderFault = "1",
    .answerCall = "MsiSetPropertyW"};

void Connections(sim::Machine& m) {
    m.spooler.AddPrinter("POS-1", "Unrelated driver");
    m.spooler.AddPrinter("POS-2", "Another driver");
    m.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest\\PrinterConnections\\{1}", "PrinterModel", "QLX9");
    m.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest\\PrinterConnections\\{2}", "PrinterModel", "QLX421");
}

void Companion(sim::Machine& m) {
    m.spooler.AddPrinter("POS-1", "Unrelated driver");
    m.registry.Create("HKLM\\SOFTWARE\\Wow6432Node\\Orvanta\\Tessaline");
}

using CheckPDSweep = sweep::ScenarioSweep;

TEST_P(CheckPDSweep, Sweep) { sweep::Sweep(kCheckPD, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(FaultSweep, CheckPDSweep,
                         ::testing::Values(WithName("family, connection matches", "QLX420", Connections, "0"),
                                           WithName("family, nothing present", "qlx420", nullptr, "1"),
                                           WithName("family, other connections", "QLX420",
                                                    [](sim::Machine& m) {
                                                        Companion(m);
                                                        m.registry.SetString("HKCU\\Software\\Orvanta\\Lumacrest\\"
                                                                             "PrinterConnections\\{1}",
                                                                             "PrinterModel", "QLX9");
                                                    },
                                                    "1"),
                                           WithName("product, companion present", "velmoreTLX", Companion, "0"),
                                           WithName("product, companion in the 64-bit view only", "velmoreTLX",
                                                    [](sim::Machine& m) {
                                                        Connections(m);
                                                        m.registry.Create("HKLM\\SOFTWARE\\Orvanta\\Tessaline");
                                                    },
                                                    "1"),
                                           WithName("no branch", "Other", Connections, "1")),
                         sweep::ScenarioName);

}  // namespace
