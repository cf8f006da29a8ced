// CheckPD and its three queries on the simulated machine.
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "lookupqueue.h"
#include "sim_test.h"
#include "trace_faults.h"
#include "trace_lines.h"

namespace {

const char kConnections[] = "HKCU\\Software\\Orvanta\\Lumacrest\\PrinterConnections";
// The DLL ships as x86: under WOW64 its HKLM\SOFTWARE is the 32-bit view.
const char kCompanion32[] = "HKLM\\SOFTWARE\\Wow6432Node\\Orvanta\\Tessaline";

class LookupQueue : public SimTest {
protected:
    uint32_t install = 0;

    void SetUp() override {
        m.system.process32Bit = true;
        install = m.msi.NewInstall();
    }

    std::string RunCheckPD(const char* pdName) {
        if (pdName) m.msi.SetProperty(install, "PD_NAME", pdName);
        const UINT rc = CheckPD(install);
        EXPECT_EQ(0u, rc) << "CheckPD must always return ERROR_SUCCESS";
        EXPECT_TRUE(m.msi.HasProperty(install, "PDACCEPTED")) << "PDACCEPTED not set";
        return m.msi.GetProperty(install, "PDACCEPTED");
    }

    void AddConnection(const std::string& sub, const std::string& model) {
        m.registry.SetString(std::string(kConnections) + "\\" + sub, "PrinterModel", model);
    }

    // Opens of a key path (W form) in the journal.
    size_t OpensOf(const std::string& path) const {
        size_t n = 0;
        for (const auto* c : m.Calls("RegOpenKeyExW"))
            if (c->args.size() > 1 && c->args[1] == "\"" + path + "\"") ++n;
        return n;
    }
};

// ---- branch choice ----

struct BranchCase {
    const char* name;
    const char* pdName;   // nullptr: property unset
    bool familyDriver;    // a printer of the family's cutter driver is installed
    bool companion;       // the companion product's key is present
    const char* expected;
};

class CheckPDBranch : public LookupQueue, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(CheckPDBranch, SetsPdAccepted) {
    const BranchCase& c = GetParam();
    if (c.familyDriver) m.spooler.AddPrinter("POS-1", "Kestra QLX420 Cutter (QLX424)");
    if (c.companion) m.registry.Create(kCompanion32);
    EXPECT_EQ(std::string(c.expected), RunCheckPD(c.pdName)) << Journal();
}

INSTANTIATE_TEST_SUITE_P(
    Values, CheckPDBranch,
    ::testing::Values(
        BranchCase{"Unset", nullptr, true, true, "1"},
        BranchCase{"Empty", "", true, true, "1"},
        BranchCase{"FamilyExact", "QLX420", true, false, "0"},
        BranchCase{"FamilyLowerWithSuffix", "qlx420-cutter", true, false, "0"},
        BranchCase{"FamilyMixedCaseNothingInstalled", "QlX420", false, false, "1"},
        BranchCase{"FamilyFiveCharsOnly", "QLX42", true, false, "1"},
        BranchCase{"FamilyIgnoresCompanion", "QLX420", false, true, "1"},
        BranchCase{"ProductExact", "velmoreTLX", false, true, "0"},
        BranchCase{"ProductUpper", "VELMORETLX 2", false, true, "0"},
        BranchCase{"ProductNineCharsOnly", "velmoreTL", false, true, "1"},
        BranchCase{"ProductNothingInstalled", "velmoreTLX", false, false, "1"},
        BranchCase{"ProductIgnoresFamilyDriver", "velmoreTLX", true, false, "1"},
        BranchCase{"OtherName", "Something", true, true, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupQueue, NoBranchRunsNoTest) {
    m.spooler.AddPrinter("POS-1", "Kestra QLX420 Cutter (QLX424)");
    EXPECT_EQ("1", RunCheckPD("QLX4"));
    EXPECT_EQ(0u, m.CountCalls("EnumPrintersW")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("RegOpenKeyExW")) << Journal();
}

TEST_F(LookupQueue, PdNameLongerThanTheBufferStillChoosesItsBranch) {
    m.spooler.AddPrinter("POS-1", "Kestra QLX420 TearBar (QLX421)");
    EXPECT_EQ("0", RunCheckPD(("QLX420" + std::string(400, 'x')).c_str())) << Journal();
    // The trace and the installer's log show the name as the 260-character
    // buffer holds it: its first 259 characters.
    const std::string held = "QLX420" + std::string(253, 'x');
    const auto stages = trace_lines::Stages(m, "lookupqueue");
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ("CheckPD: PD_NAME \"" + held + "\": result 0, error 234 (More data is available.)", stages[0]);
    ASSERT_EQ(1u, m.msi.installs[install].log.size());
    EXPECT_NE(std::string::npos, m.msi.installs[install].log[0].find("PD_NAME \"" + held + "\" takes"))
        << m.msi.installs[install].log[0];
}

// ---- the tests of each branch ----

struct FamilyCase {
    const char* name;
    const char* driver;       // driver of the one local printer, or nullptr
    const char* connection;   // PrinterModel of the one connection, or nullptr
    const char* expected;
};

class FamilyBranch : public LookupQueue, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyBranch, AnswersByDriverOrConnection) {
    const FamilyCase& c = GetParam();
    if (c.driver) m.spooler.AddPrinter("POS-1", c.driver);
    if (c.connection) AddConnection("{0001}", c.connection);
    EXPECT_EQ(std::string(c.expected), RunCheckPD("QLX420")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(
    Values, FamilyBranch,
    ::testing::Values(
        FamilyCase{"Cutter", "Kestra QLX420 Cutter (QLX424)", nullptr, "0"},
        FamilyCase{"TearBarLowerCase", "kestra qlx420 tearbar (qlx421)", nullptr, "0"},
        FamilyCase{"TearBarWithSpace", "Kestra QLX420 Tear Bar (QLX421)", nullptr, "1"},
        FamilyCase{"TearBarOneCharMore", "Kestra QLX420 TearBar (QLX421)x", nullptr, "1"},
        FamilyCase{"TearBarOneCharLess", "Kestra QLX420 TearBar (QLX421", nullptr, "1"},
        FamilyCase{"Connection424Lower", nullptr, "qlx424", "0"},
        FamilyCase{"Connection421", nullptr, "QLX421", "0"},
        FamilyCase{"ConnectionOneMore", nullptr, "QLX4241", "1"},
        FamilyCase{"ConnectionOneLess", nullptr, "QLX42", "1"},
        FamilyCase{"NothingAtAll", nullptr, nullptr, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

class ProductBranch : public LookupQueue, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProductBranch, EachDriverAnswers) {
    m.spooler.AddPrinter("Front counter", GetParam());
    EXPECT_EQ("0", RunCheckPD("velmoreTLX")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(Drivers, ProductBranch,
                         ::testing::Values("Kestra QLX200 Cutter (QLX243)", "Kestra QLX200 Tear Bar (QLX213)",
                                           "Kestra QLX243MX Cutter", "Kestra QLX213MX Tear Bar",
                                           "Kestra QLX243NET Cutter", "Kestra QLX213NET Tear Bar",
                                           "Kestra QLX243VW Cutter", "Kestra QLX243VNET Cutter",
                                           "Kestra QLX243VBT Cutter"));

TEST_F(LookupQueue, ProductBranchNeverReadsTheConnections) {
    m.spooler.AddPrinter("POS-1", "Some other driver");
    AddConnection("{0001}", "QLX424");
    EXPECT_EQ("1", RunCheckPD("velmoreTLX"));
    EXPECT_EQ(0u, OpensOf("Software\\Orvanta\\Lumacrest\\PrinterConnections")) << Journal();
    EXPECT_EQ(1u, OpensOf("Software\\Orvanta\\Tessaline")) << Journal();
    // nine driver lookups, each a size query and a read
    EXPECT_EQ(18u, m.CountCalls("EnumPrintersW")) << Journal();
}

TEST_F(LookupQueue, FamilyBranchRunsItsFourTestsInOrderAndNeverTheCompanion) {
    m.spooler.AddPrinter("POS-1", "Some other driver");
    m.registry.Create(kCompanion32);
    EXPECT_EQ("1", RunCheckPD("QLX420"));
    EXPECT_EQ(0u, OpensOf("Software\\Orvanta\\Tessaline")) << Journal();
    EXPECT_EQ(4u, m.CountCalls("EnumPrintersW")) << Journal();
    EXPECT_EQ(2u, OpensOf("Software\\Orvanta\\Lumacrest\\PrinterConnections")) << Journal();
    EXPECT_LT(IndexOf("EnumPrintersW"), IndexOf("RegOpenKeyExW")) << "drivers are tested before connections";
}

TEST_F(LookupQueue, StopsAtTheFirstTestThatAnswers) {
    m.spooler.AddPrinter("POS-1", "Kestra QLX420 Cutter (QLX424)");
    EXPECT_EQ("0", RunCheckPD("QLX420"));
    EXPECT_EQ(2u, m.CountCalls("EnumPrintersW")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("RegOpenKeyExW")) << Journal();
}

TEST_F(LookupQueue, CompanionKeyIsReadInTheProgramsOwnView) {
    m.registry.Create("HKLM\\SOFTWARE\\Orvanta\\Tessaline");   // 64-bit view only
    EXPECT_EQ(0, IsInstalledVelmoreTLX());
    m.registry.Create(kCompanion32);
    EXPECT_EQ(1, IsInstalledVelmoreTLX());
}

// ---- the queries themselves ----

TEST_F(LookupQueue, DriverNameFoldsOnlyAsciiLetters) {
    m.spooler.AddPrinter("Kasse", u8"Kestra Drücker");
    EXPECT_EQ(1, LookupQueueDriverName(CA_W("KESTRA Drücker")));
    EXPECT_EQ(0, LookupQueueDriverName(CA_W("Kestra DRÜCKER"))) << "only A..Z fold";
    EXPECT_EQ(0, LookupQueueDriverName(CA_W("Kestra Drucker")));
    m.spooler.AddPrinter("Lager", "Kestra Zone");
    EXPECT_EQ(1, LookupQueueDriverName(CA_W("kestra zone"))) << "Z is a letter like the others";
}

// A buffer that cannot be had is never listed into: the spooler is asked
// for the size only.
TEST_F(LookupQueue, NoBufferNoListing) {
    m.spooler.AddPrinter("POS-1", "Kestra QLX243VW Cutter");
    m.Fail("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(0, LookupQueueDriverName(CA_W("Kestra QLX243VW Cutter")));
    EXPECT_EQ(1u, m.CountCalls("EnumPrintersW")) << Journal();
}

TEST_F(LookupQueue, EmptyDriverNameMatchesOnlyAnEmptyDriver) {
    m.spooler.AddPrinter("A", "Kestra QLX243VW Cutter");
    EXPECT_EQ(0, LookupQueueDriverName(CA_W("")));
    m.spooler.AddPrinter("B", "");
    EXPECT_EQ(1, LookupQueueDriverName(CA_W("")));
}

TEST_F(LookupQueue, NoPrintersAnswersZeroWithoutAllocating) {
    EXPECT_EQ(0, LookupQueueDriverName(CA_W("Kestra QLX243VW Cutter")));
    EXPECT_EQ(0u, m.CountCalls("HeapAlloc")) << Journal();
}

TEST_F(LookupQueue, LongConnectionNameIsSeenAndTheNextStillMatches) {
    AddConnection(std::string(240, 'k'), "QLX424");   // base path + '\' + name would exceed 260 characters
    AddConnection("zz", "QLX421");
    EXPECT_EQ(1, QueryConectionInfo(CA_W("QLX424"))) << Journal();
    EXPECT_EQ(1, QueryConectionInfo(CA_W("qlx421"))) << Journal();
}

// The connections key's path is 45 characters; with the '\\' and the
// terminating zero a subkey name of 213 characters would fill a
// 260-character path exactly. Each subkey is opened below the open
// connections key by its name alone, so any name up to the registry's limit
// of 255 characters is seen.
struct NameLengthCase { const char* name; size_t nameLength; };
class ConnectionNameLength : public LookupQueue, public ::testing::WithParamInterface<NameLengthCase> {};

TEST_P(ConnectionNameLength, IsSeenUpToTheRegistrysLimit) {
    const NameLengthCase& c = GetParam();
    ASSERT_EQ(45u, std::string(kConnections).size() - std::string("HKCU\\").size());
    AddConnection(std::string(c.nameLength, 'k'), "QLX424");
    const int answer = QueryConectionInfo(CA_W("QLX424"));
    EXPECT_EQ(1, answer) << "got " << answer << " for a " << c.nameLength << "-character subkey" << Journal();
}
INSTANTIATE_TEST_SUITE_P(Rows, ConnectionNameLength,
                         ::testing::Values(NameLengthCase{"PathOf260", 213}, NameLengthCase{"PathOf261", 214},
                                           NameLengthCase{"Name250", 250}, NameLengthCase{"Name255", 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// CheckPD's answer for a connection whose name is 250 characters long: the
// connection is found, so the installation is not accepted.
TEST_F(LookupQueue, CheckPDFindsAConnectionWithA250CharacterName) {
    const std::string strName(250, 'c');
    AddConnection(strName, "QLX421");
    EXPECT_EQ("0", RunCheckPD("QLX420")) << Journal();
    std::vector<std::string> opened;
    for (const auto* c : m.Calls("RegOpenKeyExW"))
        if (c->args.at(1) == "\"" + strName + "\"") opened.push_back(c->args.at(0));
    ASSERT_EQ(2u, opened.size()) << "each connection test opens it once" << Journal();
    for (const auto& key : opened) EXPECT_NE("HKCU", key) << "opened below the connections key" << Journal();
}

TEST_F(LookupQueue, ConnectionValueThatFillsTheBufferWithoutZeroIsReadSafely) {
    // 260 characters, no terminating zero: exactly the 520 bytes offered.
    std::vector<BYTE> data;
    for (int i = 0; i < 260; ++i) {
        data.push_back('Q');
        data.push_back(0);
    }
    m.registry.SetBinary(std::string(kConnections) + "\\{0001}", "PrinterModel", data, REG_SZ);
    EXPECT_EQ(0, QueryConectionInfo(CA_W("QLX424")));
    EXPECT_EQ(1, QueryConectionInfo(std::u16string(260, u'q').c_str()));
}

// A key that cannot be opened is never read from: without the connections
// key nothing is listed, and a connection that cannot be opened is skipped
// without a read while the next one still answers.
TEST_F(LookupQueue, NoConnectionsKeyListsNothing) {
    EXPECT_EQ(0, QueryConectionInfo(CA_W("QLX424")));
    EXPECT_EQ(0u, m.CountCalls("RegEnumKeyExW")) << Journal();
}

TEST_F(LookupQueue, ConnectionThatCannotBeOpenedIsNotRead) {
    AddConnection("{0001}", "QLX421");
    AddConnection("{0002}", "QLX421");
    m.Fail("RegOpenKeyExW", ERROR_ACCESS_DENIED, 2);   // {0001}, after the connections key
    EXPECT_EQ(1, QueryConectionInfo(CA_W("QLX421"))) << Journal();
    const auto reads = m.Calls("RegQueryValueExW");
    ASSERT_EQ(1u, reads.size()) << "only {0002} is read" << Journal();
}

TEST_F(LookupQueue, ConnectionSubkeyWithoutModelIsSkipped) {
    m.registry.Create(std::string(kConnections) + "\\{0001}");
    AddConnection("{0002}", "QLX424");
    EXPECT_EQ(1, QueryConectionInfo(CA_W("QLX424")));
    // A connection without a model is no connection of the empty model.
    EXPECT_EQ(0, QueryConectionInfo(CA_W("")));
}

// ---- every platform call failing: no crash, nothing left open, and never
// an answer of "found" that the same machine does not give without the
// fault (a failed lookup found nothing, which accepts the install) ----

struct FaultCase {
    const char* call;
    int occurrence;
    const char* pdName;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.call << " #" << c.occurrence << " with " << c.pdName; }

// What the branches look for: there (the clean answer is "0", a fault may
// turn it into "1") or not there (the answer is "1" whatever fails).
enum class Holds { Present, Absent };

void PrintTo(Holds h, std::ostream* os) { *os << (h == Holds::Present ? "present" : "absent"); }

class CheckPDFaults : public LookupQueue, public ::testing::WithParamInterface<std::tuple<FaultCase, Holds>> {};

TEST_P(CheckPDFaults, NeverFindsWhatIsNotThere) {
    const FaultCase& c = std::get<0>(GetParam());
    const bool present = std::get<1>(GetParam()) == Holds::Present;
    m.spooler.AddPrinter("POS-1", "Unrelated");
    AddConnection("{0001}", "QLX999");
    if (present) {
        AddConnection("{0002}", "QLX421");
        m.registry.Create(kCompanion32);
    } else {
        m.registry.Create("HKLM\\SOFTWARE\\Orvanta\\Tessaline");   // the 64-bit view, which CheckPD does not read
    }
    const std::string clean = RunCheckPD(c.pdName);
    ASSERT_EQ(present ? "0" : "1", clean) << "without a fault" << Journal();
    m.msi.installs[install].properties.erase(u"PDACCEPTED");
    ASSERT_FALSE(m.msi.HasProperty(install, "PDACCEPTED"));
    m.Fail(c.call, ERROR_ACCESS_DENIED, c.occurrence);
    const std::string accepted = RunCheckPD(c.pdName);
    EXPECT_TRUE(accepted == clean || accepted == "1")
        << "under the fault got " << accepted << ", without it " << clean << Journal();
    EXPECT_EQ(0u, m.OpenHandleCount()) << Journal();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CheckPDFaults,
    ::testing::Combine(
        ::testing::Values(FaultCase{"MsiGetPropertyW", 0, "QLX420"}, FaultCase{"EnumPrintersW", 1, "QLX420"},
                          FaultCase{"EnumPrintersW", 2, "QLX420"}, FaultCase{"HeapAlloc", 0, "QLX420"},
                          FaultCase{"RegOpenKeyExW", 1, "QLX420"}, FaultCase{"RegOpenKeyExW", 2, "QLX420"},
                          FaultCase{"RegEnumKeyExW", 1, "QLX420"}, FaultCase{"RegEnumKeyExW", 2, "QLX420"},
                          FaultCase{"RegQueryValueExW", 0, "QLX420"}, FaultCase{"RegCloseKey", 0, "QLX420"},
                          FaultCase{"HeapFree", 0, "QLX420"}, FaultCase{"RegOpenKeyExW", 0, "velmoreTLX"},
                          FaultCase{"EnumPrintersW", 0, "velmoreTLX"}),
        ::testing::Values(Holds::Present, Holds::Absent)),
    [](const auto& info) {
        const FaultCase& c = std::get<0>(info.param);
        return std::string(c.call) + "_" + std::to_string(c.occurrence) + "_" +
               (c.pdName[0] == 'Q' ? "Family" : "Product") +
               (std::get<1>(info.param) == Holds::Present ? "_Present" : "_Absent");
    });

TEST_F(LookupQueue, FailedReadOfPdNameCountsAsEmpty) {
    m.spooler.AddPrinter("POS-1", "Kestra QLX420 Cutter (QLX424)");
    m.Fail("MsiGetPropertyW", ERROR_INVALID_HANDLE);
    EXPECT_EQ("1", RunCheckPD("QLX420"));
}

// ---- trace and installer log ----

struct TraceCase {
    const char* name;
    const char* pdName;
    bool familyDriver;   // a printer of the family's tear-bar driver
    std::vector<std::string> stages;   // after the PD_NAME line
    const char* decision;              // the last line, which the installer's log gets too
};
class CheckPDTrace : public LookupQueue, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(CheckPDTrace, TracesEachTestAndLogsTheDecision) {
    const TraceCase& c = GetParam();
    if (c.familyDriver) m.spooler.AddPrinter("POS-1", "Kestra QLX420 TearBar (QLX421)");
    RunCheckPD(c.pdName);
    std::vector<std::string> expected{std::string("CheckPD: PD_NAME \"") + c.stages.at(0) + "\": result 1, error 0"};
    expected.insert(expected.end(), c.stages.begin() + 1, c.stages.end());
    expected.push_back(c.decision);
    const auto stages = trace_lines::Stages(m, "lookupqueue");
    EXPECT_EQ(expected, stages) << trace_lines::Text(stages);
    EXPECT_EQ(std::vector<std::string>{trace_lines::Prefix("lookupqueue") + c.decision}, m.msi.installs[install].log);
    EXPECT_EQ(0u, m.OpenHandleCount()) << "the log's record is closed";
    // The installation's log is CheckPD's, SetupAPI's application log not:
    // CheckPD changes nothing on the machine, and may run as the user.
    EXPECT_EQ(0u, m.CountCalls("LoadLibraryA") + m.CountCalls("SetupWriteTextLog")) << Journal();
    EXPECT_FALSE(m.files.Exists(sim::ApplicationLogPath(m.system)));
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckPDTrace, ::testing::Values(
    TraceCase{"FamilyFound", "QLX420 Cutter", true,
              {"QLX420 Cutter",
               "CheckPD: test 1 of 4, a printer uses the driver \"Kestra QLX420 Cutter (QLX424)\": 0",
               "CheckPD: test 2 of 4, a printer uses the driver \"Kestra QLX420 TearBar (QLX421)\": 1",
               "CheckPD: set PDACCEPTED \"0\": result 1, error 0"},
              "CheckPD: PD_NAME \"QLX420 Cutter\" takes the QLX420 branch; found: a printer uses the driver "
              "\"Kestra QLX420 TearBar (QLX421)\"; PDACCEPTED = \"0\""},
    TraceCase{"ProductNothingFound", "velmoreTLX", false,
              {"velmoreTLX",
               "CheckPD: test 1 of 10, a printer uses the driver \"Kestra QLX200 Cutter (QLX243)\": 0",
               "CheckPD: test 2 of 10, a printer uses the driver \"Kestra QLX200 Tear Bar (QLX213)\": 0",
               "CheckPD: test 3 of 10, a printer uses the driver \"Kestra QLX243MX Cutter\": 0",
               "CheckPD: test 4 of 10, a printer uses the driver \"Kestra QLX213MX Tear Bar\": 0",
               "CheckPD: test 5 of 10, a printer uses the driver \"Kestra QLX243NET Cutter\": 0",
               "CheckPD: test 6 of 10, a printer uses the driver \"Kestra QLX213NET Tear Bar\": 0",
               "CheckPD: test 7 of 10, a printer uses the driver \"Kestra QLX243VW Cutter\": 0",
               "CheckPD: test 8 of 10, a printer uses the driver \"Kestra QLX243VNET Cutter\": 0",
               "CheckPD: test 9 of 10, a printer uses the driver \"Kestra QLX243VBT Cutter\": 0",
               "CheckPD: test 10 of 10, the companion product's key HKLM\\Software\\Orvanta\\Tessaline: 0",
               "CheckPD: set PDACCEPTED \"1\": result 1, error 0"},
              "CheckPD: PD_NAME \"velmoreTLX\" takes the velmoreTLX branch; none of its 10 tests found one; "
              "PDACCEPTED = \"1\""},
    TraceCase{"FamilyNothingFound", "QLX420", false,
              {"QLX420",
               "CheckPD: test 1 of 4, a printer uses the driver \"Kestra QLX420 Cutter (QLX424)\": 0",
               "CheckPD: test 2 of 4, a printer uses the driver \"Kestra QLX420 TearBar (QLX421)\": 0",
               "CheckPD: test 3 of 4, a printer connection of the model \"QLX424\": 0",
               "CheckPD: test 4 of 4, a printer connection of the model \"QLX421\": 0",
               "CheckPD: set PDACCEPTED \"1\": result 1, error 0"},
              "CheckPD: PD_NAME \"QLX420\" takes the QLX420 branch; none of its 4 tests found one; PDACCEPTED = \"1\""},
    // A character beyond printable ASCII reads as '?' in every code page.
    TraceCase{"NoBranch", "Kestra \xe3\x83\x84\n", true,
              {"Kestra ??", "CheckPD: set PDACCEPTED \"1\": result 1, error 0"},
              "CheckPD: PD_NAME \"Kestra ??\" begins with neither \"QLX420\" nor \"velmoreTLX\": no tests; "
              "PDACCEPTED = \"1\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A property call that fails is traced with its code; the decision still
// reaches the log.
TEST_F(LookupQueue, TracesAPropertyThatCannotBeSet) {
    m.Fail("MsiSetPropertyW", ERROR_ACCESS_DENIED);
    m.msi.SetProperty(install, "PD_NAME", "QLX4");
    EXPECT_EQ(0u, CheckPD(install));
    const auto stages = trace_lines::Stages(m, "lookupqueue");
    ASSERT_EQ(3u, stages.size()) << trace_lines::Text(stages);
    EXPECT_EQ("CheckPD: set PDACCEPTED \"1\": result 0, error 5 (Access is denied.)", stages[1]);
    EXPECT_EQ(1u, m.msi.installs[install].log.size());
}

// Neither a failing trace output nor a failing log call changes what
// CheckPD sets or leaves behind.
TEST(CheckPDTraceFaults, ChangeNoOutcome) {
    // The installation's log, besides the trace's own calls.
    const std::vector<std::string> calls{"MsiCreateRecord", "MsiRecordSetStringW", "MsiProcessMessage",
                                         "MsiCloseHandle"};
    uint32_t install = 0;
    auto seed = [&](sim::Machine& machine) {
        machine.system.process32Bit = true;
        install = machine.msi.NewInstall();
        machine.msi.SetProperty(install, "PD_NAME", "QLX420");
        machine.registry.SetString(std::string(kConnections) + "\\{0001}", "PrinterModel", "QLX421");
    };
    auto run = [&] { return static_cast<int>(CheckPD(install)); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the family branch", seed, run, calls), 11);
    auto failing = [&](sim::Machine& machine) {
        seed(machine);
        machine.Fail("MsiSetPropertyW", ERROR_ACCESS_DENIED);
    };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("PDACCEPTED refused", failing, run, calls), 12);
}

}  // namespace
