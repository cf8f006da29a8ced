// CUpgradeCtrl: the target printers of the driver in the spooler's order,
// the 64-bit answer of a 32-bit program, and the print-speed remap of the
// two models in each target printer's driver data.
#include <string>
#include <vector>

#include "CUpgradeCtrl.h"
#include "sim_test.h"
#include "trace_lines.h"

namespace {

const char kQlx500[] = "Kestra QLX500R (QLX543R)";
const char kQlx600[] = "Kestra QLX600R (QLX647R)";

std::string DriverDataKey(const std::string& printer) {
    return "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + printer + "\\PrinterDriverData";
}

class UpgradeCtrl : public SimTest {
protected:
    void SetUp() override { m.system.process32Bit = true; }

    std::vector<std::string> TargetNames(const CUpgradeCtrl& ctrl) const {
        std::vector<std::string> out;
        EXPECT_EQ(static_cast<size_t>(ctrl.m_nTargetCount), ctrl.m_TargetPrinters.size());
        for (int i = 0; i < ctrl.m_nTargetCount; ++i) out.push_back(ctrl.m_TargetPrinters[i].strPrinterName);
        return out;
    }
};

TEST_F(UpgradeCtrl, StartsEmpty) {
    CUpgradeCtrl ctrl;
    EXPECT_EQ("", ctrl.m_strDriverName);
    EXPECT_EQ(0, ctrl.m_nTargetCount);
    EXPECT_EQ("NO Error", ctrl.m_PrinterCtrl.m_strLastError);
    EXPECT_TRUE(ctrl.m_PrinterCtrl.m_PrinterList.empty());
    EXPECT_TRUE(ctrl.m_TargetPrinters.empty());
    EXPECT_GE(ctrl.m_TargetPrinters.capacity(), 255u);
}

struct Wow64Case {
    const char* name;
    bool windows64Bit;
    bool hasIsWow64Process;
    int expected;
};
class UpgradeCtrlWow64 : public UpgradeCtrl, public ::testing::WithParamInterface<Wow64Case> {};

TEST_P(UpgradeCtrlWow64, FlagComesFromIsWow64Process) {
    const Wow64Case& c = GetParam();
    m.system.windows64Bit = c.windows64Bit;
    m.system.hasIsWow64Process = c.hasIsWow64Process;
    CUpgradeCtrl ctrl;
    EXPECT_EQ(c.expected, ctrl.m_bIs64BitWindows) << Journal();
    EXPECT_EQ(1u, m.CountCalls("GetProcAddress")) << "looked up once, in the constructor";
}
INSTANTIATE_TEST_SUITE_P(Machines, UpgradeCtrlWow64,
                         ::testing::Values(Wow64Case{"Wow64", true, true, 1},
                                           Wow64Case{"Windows32Bit", false, true, 0},
                                           Wow64Case{"NoIsWow64Process", true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeCtrl, CollectsTheDriversPrintersInListOrderCaseSensitively) {
    m.spooler.AddPrinter("POS-B", kQlx600, "USB002");
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:");
    m.spooler.AddPrinter("POS-lower", "Kestra QLX600R (qlx647R)", "USB003");
    m.spooler.AddPrinter("POS-A", kQlx600, "COM1:");
    m.spooler.AddPrinter("POS-longer", std::string(kQlx600) + " ", "USB004");
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx600;
    EXPECT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ((std::vector<std::string>{"POS-B", "POS-A"}), TargetNames(ctrl));
    EXPECT_EQ(kQlx600, ctrl.m_TargetPrinters[1].strDriverName);
    EXPECT_EQ("COM1:", ctrl.m_TargetPrinters[1].strPortName);

    // A second collection starts over: nothing doubled, nothing stale.
    m.spooler.printers.erase(m.spooler.printers.begin());
    EXPECT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ((std::vector<std::string>{"POS-A"}), TargetNames(ctrl));
}

TEST_F(UpgradeCtrl, PrintersButNoneOfTheDriverGiveOneAndNoTargets) {
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:");
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx500;
    EXPECT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ(0, ctrl.m_nTargetCount);
}

TEST_F(UpgradeCtrl, NoPrinterAtAllGivesZero) {
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx500;
    EXPECT_EQ(0, ctrl.CollectTargetPrinters());
    EXPECT_EQ(0, ctrl.m_nTargetCount);
}

// The table starts with room for 255 and grows: every printer of the
// driver is a target, and the remap reaches the last one too.
TEST_F(UpgradeCtrl, PrintersBeyond255AreTargetsToo) {
    for (int i = 0; i < 258; ++i) m.spooler.AddPrinter("POS-" + std::to_string(i), kQlx500, "USB001");
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx500;
    EXPECT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ(258, ctrl.m_nTargetCount);
    ASSERT_EQ(258u, ctrl.m_TargetPrinters.size());
    EXPECT_EQ("POS-254", ctrl.m_TargetPrinters[254].strPrinterName);
    EXPECT_EQ("POS-257", ctrl.m_TargetPrinters[257].strPrinterName);

    m.registry.SetDword(DriverDataKey("POS-0"), "PrintSpeed", 1);
    m.registry.SetDword(DriverDataKey("POS-257"), "PrintSpeed", 1);
    ctrl.ConvertPrintSpeed();
    EXPECT_EQ(2u, m.registry.GetDword(DriverDataKey("POS-0"), "PrintSpeed"));
    EXPECT_EQ(2u, m.registry.GetDword(DriverDataKey("POS-257"), "PrintSpeed")) << "the 258th printer was skipped";

    m.spooler.printers.resize(10);
    EXPECT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ(10, ctrl.m_nTargetCount);
    EXPECT_EQ(10u, ctrl.m_TargetPrinters.size());
}

// ---- print speed ----

struct SpeedCase {
    const char* name;
    const char* driver;
    DWORD before;
    DWORD after;
    const char* line;   // the run's line about it
};
class PrintSpeedRemap : public UpgradeCtrl, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(PrintSpeedRemap, MapsOnlyOneAndTwoOfTheTwoModels) {
    const SpeedCase& c = GetParam();
    m.spooler.AddPrinter("POS-1", c.driver, "USB001");
    m.registry.SetDword(DriverDataKey("POS-1"), "PrintSpeed", c.before);
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = c.driver;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    m.ClearJournal();
    ctrl.ConvertPrintSpeed();
    EXPECT_EQ(c.after, m.registry.GetDword(DriverDataKey("POS-1"), "PrintSpeed")) << "from " << c.before << Journal();
    EXPECT_EQ(c.before != c.after ? 1u : 0u, m.CountCalls("RegSetValueExA")) << Journal();
    const std::string line = std::string(": ") + c.line;
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}
const char kSpeedKept[] = "print speed of \"POS-1\": kept, not 1 or 2 of the old scale";
const char kScaleKept[] = "print speed: the driver's models keep their scale";
INSTANTIATE_TEST_SUITE_P(
    Values, PrintSpeedRemap,
    ::testing::Values(SpeedCase{"Qlx600One", kQlx600, 1, 2, "print speed of \"POS-1\": 1 to 2: result 1, error 0"},
                      SpeedCase{"Qlx600Two", kQlx600, 2, 3, "print speed of \"POS-1\": 2 to 3: result 1, error 0"},
                      SpeedCase{"Qlx600Zero", kQlx600, 0, 0, kSpeedKept},
                      SpeedCase{"Qlx600Three", kQlx600, 3, 3, kSpeedKept},
                      SpeedCase{"Qlx500One", kQlx500, 1, 2, "print speed of \"POS-1\": 1 to 2: result 1, error 0"},
                      SpeedCase{"Qlx500Two", kQlx500, 2, 3, "print speed of \"POS-1\": 2 to 3: result 1, error 0"},
                      SpeedCase{"Qlx500Large", kQlx500, 0x101, 0x101, kSpeedKept},
                      SpeedCase{"OneLetterInOtherCase", "Kestra QLX500r (QLX543R)", 1, 1, kScaleKept},
                      SpeedCase{"OtherModel", "Kestra QLX420 Cutter (QLX424)", 1, 1, kScaleKept},
                      SpeedCase{"NameWithTrailingBlank", "Kestra QLX600R (QLX647R) ", 2, 2, kScaleKept}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeCtrl, RemapOpensReadsAndWritesAsTheDriverKeepsTheValue) {
    m.spooler.AddPrinter("POS-1", kQlx600, "USB001");
    m.registry.SetDword(DriverDataKey("POS-1"), "PrintSpeed", 2);
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx600;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    m.ClearJournal();
    ctrl.ConvertPrintSpeed();
    const std::vector<std::string> expected{"RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegCloseKey"};
    EXPECT_EQ(expected, trace_lines::CallsBesideTrace(m)) << Journal();
    const auto open = m.Calls("RegOpenKeyExA");
    ASSERT_EQ(1u, open.size());
    EXPECT_EQ("HKLM", open[0]->args[0]);
    EXPECT_EQ("\"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1\\PrinterDriverData\"", open[0]->args[1]);
    EXPECT_EQ("0x2001f", open[0]->args[3]) << "KEY_READ | KEY_WRITE, no view flag";
    const sim::RegValue* v = m.registry.Key(DriverDataKey("POS-1"))->FindValue(u"PrintSpeed");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), v->type);
    EXPECT_EQ((std::vector<BYTE>{3, 0, 0, 0}), v->data);
}

TEST_F(UpgradeCtrl, PrinterWithoutDriverDataIsSkippedAndTheOtherChanged) {
    m.spooler.AddPrinter("POS-1", kQlx600, "USB001");
    m.spooler.AddPrinter("POS-2", kQlx600, "USB002");
    m.registry.Create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\POS-1");
    m.registry.SetDword(DriverDataKey("POS-2"), "PrintSpeed", 1);
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx600;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    ctrl.ConvertPrintSpeed();
    EXPECT_FALSE(m.registry.HasKey(DriverDataKey("POS-1"))) << "the missing key was created";
    EXPECT_EQ(2u, m.registry.GetDword(DriverDataKey("POS-2"), "PrintSpeed"));
}

TEST_F(UpgradeCtrl, MissingValueAndKeyThatCannotBeOpenedWriteNothing) {
    m.spooler.AddPrinter("POS-1", kQlx600, "USB001");
    m.spooler.AddPrinter("POS-2", kQlx600, "USB002");
    m.spooler.AddPrinter("POS-3", kQlx600, "USB003");
    m.registry.SetDword(DriverDataKey("POS-1"), "OtherSetting", 1);
    m.registry.SetDword(DriverDataKey("POS-2"), "PrintSpeed", 1);
    m.registry.SetDword(DriverDataKey("POS-3"), "PrintSpeed", 2);
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx600;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    m.Fail("RegOpenKeyExA", ERROR_ACCESS_DENIED, 2);
    ctrl.ConvertPrintSpeed();
    EXPECT_FALSE(m.registry.HasValue(DriverDataKey("POS-1"), "PrintSpeed"));
    EXPECT_EQ(1u, m.registry.GetDword(DriverDataKey("POS-2"), "PrintSpeed")) << "written through a refused open";
    EXPECT_EQ(3u, m.registry.GetDword(DriverDataKey("POS-3"), "PrintSpeed"));
    EXPECT_EQ(1u, m.CountCalls("RegSetValueExA")) << Journal();
    // Each printer's line says which step stopped it.
    for (const char* line : {": print speed of \"POS-1\": read it: result 0, error 2 (The system cannot find the file "
                             "specified.)",
                             ": print speed of \"POS-2\": open its driver data: result 0, error 5 (Access is denied.)",
                             ": print speed of \"POS-3\": 2 to 3: result 1, error 0"})
        EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line))
            << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

struct RawCase {
    const char* name;
    std::vector<BYTE> data;
    DWORD type;
};
class PrintSpeedOddValue : public UpgradeCtrl, public ::testing::WithParamInterface<RawCase> {};

// A value that is not one whole 32-bit number is left exactly as it is.
TEST_P(PrintSpeedOddValue, IsNotRewritten) {
    const RawCase& c = GetParam();
    m.spooler.AddPrinter("POS-1", kQlx500, "USB001");
    m.registry.SetBinary(DriverDataKey("POS-1"), "PrintSpeed", c.data, c.type);
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx500;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    ctrl.ConvertPrintSpeed();
    EXPECT_EQ(0u, m.CountCalls("RegSetValueExA")) << Journal();
    const sim::RegValue* v = m.registry.Key(DriverDataKey("POS-1"))->FindValue(u"PrintSpeed");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(c.type, v->type);
    EXPECT_EQ(c.data, v->data);
}
INSTANTIATE_TEST_SUITE_P(Values, PrintSpeedOddValue,
                         ::testing::Values(RawCase{"EightBytes", {1, 0, 0, 0, 0, 0, 0, 0}, REG_BINARY},
                                           RawCase{"QwordOne", {1, 0, 0, 0, 0, 0, 0, 0}, 11 /* REG_QWORD */},
                                           RawCase{"TwoBytes", {1, 0}, REG_BINARY},
                                           RawCase{"OneByte", {2}, REG_BINARY}),
                         [](const auto& info) { return std::string(info.param.name); });

// The type is not looked at: four bytes holding 1 are a speed of 1.
TEST_F(UpgradeCtrl, FourBinaryBytesAreTakenAsTheNumber) {
    m.spooler.AddPrinter("POS-1", kQlx500, "USB001");
    m.registry.SetBinary(DriverDataKey("POS-1"), "PrintSpeed", {1, 0, 0, 0}, REG_BINARY);
    CUpgradeCtrl ctrl;
    ctrl.m_strDriverName = kQlx500;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    ctrl.ConvertPrintSpeed();
    EXPECT_EQ(2u, m.registry.GetDword(DriverDataKey("POS-1"), "PrintSpeed")) << Journal();
}

}  // namespace
