// CheckPD with every platform call it makes failing in turn.
#ifdef CA_HAVE_LOOKUPQUEUE
#include "lookupqueue.h"
#include "snapshot.h"
#include "sweep.h"

namespace {

constexpr uint32_t kInstall = 0x4001;

sweep::Scenario WithName(const char* name, const char* pdName, std::function<void(sim::Machine&)> more) {
    return {name, [=](sim::Machine& m) {
                m.system.process32Bit = true;
                const uint32_t h = m.msi.NewInstall();
                if (pdName) m.msi.SetProperty(h, "PD_NAME", pdName);
                if (more) more(m);
            }};
}

const sweep::Program kCheckPD{
    "CheckPD",
    [](sim::Machine&) { return static_cast<int>(CheckPD(kInstall)); },
    {0},
    false,
    [](snapshot::Json&) {}};   // it only reads; its answer is the installer property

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
                         ::testing::Values(WithName("family, connection matches", "QLX420", Connections),
                                           WithName("family, nothing present", "qlx420", nullptr),
                                           WithName("product, companion present", "velmoreTLX", Companion),
                                           WithName("no branch", "Other", Connections)),
                         sweep::ScenarioName);

}  // namespace
#endif
