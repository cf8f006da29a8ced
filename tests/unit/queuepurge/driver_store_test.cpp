// The driver-store package removal: the published INF told by its bytes,
// pnputil's syntax by the Windows version the manifest lets the program
// see, cmd.exe by its full path, hidden and waited for, and nothing started
// for text that would not stay literal on the command line.
#include <string>
#include <vector>

#include "DriverStorePackage.h"
#include "sim_test.h"

namespace {

const char kPackage[] = "C:\\Drivers\\Kestra\\kestra.inf";
const char kContent[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";
const char kCmd[] = "C:\\Windows\\system32\\cmd.exe";

class DriverStore : public SimTest {
protected:
    void SetUp() override { m.files.WriteText(kPackage, kContent); }
    static std::string Inf(const std::string& name) { return "C:\\Windows\\inf\\" + name; }
    void Windows81() {
        m.system.osMajorVersion = 6;
        m.system.osMinorVersion = 3;
        m.system.osBuildNumber = 9600;
    }
    std::vector<std::string> CommandLines() const {
        std::vector<std::string> v;
        for (const auto* l : m.process.Started()) v.push_back(l->commandLine);
        return v;
    }
    std::string Started() const {
        std::string s;
        for (const auto& c : CommandLines()) s += "\n  " + c;
        return s.empty() ? " (nothing)" : s;
    }
};

TEST_F(DriverStore, DeletesTheFirstOfTwoIdenticalCopiesByFullPathOnWindows10) {
    m.files.WriteText(Inf("oem1.inf"), "[Version]\r\nClass=Image\r\n");
    m.files.WriteText(Inf("oem3.inf"), kContent);
    m.files.WriteText(Inf("oem7.inf"), kContent);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ("cmd.exe /C pnputil /delete-driver \"C:\\Windows\\inf\\oem3.inf\"", CommandLines()[0]);
}

TEST_F(DriverStore, GivesTheFileNameAloneWithTheOlderSyntaxBeforeWindows10) {
    Windows81();
    m.files.WriteText(Inf("oem12.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ("cmd.exe /C pnputil -d \"oem12.inf\"", CommandLines()[0]);
}

// Windows 10 shows its version only to a program whose manifest declares it.
TEST_F(DriverStore, WithoutTheWindows10DeclarationTheOlderSyntaxIsUsed) {
    m.system.manifestDeclaresWindows10 = false;
    m.files.WriteText(Inf("oem2.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ("cmd.exe /C pnputil -d \"oem2.inf\"", CommandLines()[0]);
}

TEST_F(DriverStore, AsksForWindows10OrLaterWithTheThreeFieldsTogether) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    RemoveDriverStorePackage(kPackage);
    const auto verify = m.Calls("VerifyVersionInfoW");
    ASSERT_EQ(1u, verify.size()) << Journal();
    // VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR
    EXPECT_EQ("0x23", verify[0]->args.at(1)) << verify[0]->Text();
    const auto masks = m.Calls("VerSetConditionMask");
    ASSERT_EQ(3u, masks.size()) << Journal();
    for (const auto* c : masks) EXPECT_EQ("3", c->args.back()) << "VER_GREATER_EQUAL: " << c->Text();
}

TEST_F(DriverStore, RunsCmdByItsFullPathHiddenAndWaitsForIt) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    bool bChildRan = false;
    sim::ChildScript child;
    child.effect = [&](const sim::ProcessLaunch&) { bChildRan = true; };
    m.process.Script(child);

    RemoveDriverStorePackage(kPackage);

    EXPECT_TRUE(bChildRan) << "returned before pnputil had run to its end";
    const auto started = m.process.Started();
    ASSERT_EQ(1u, started.size());
    const sim::ProcessLaunch& l = *started[0];
    EXPECT_EQ(kCmd, l.applicationName) << "never a cmd.exe found by search";
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_EQ(sizeof(STARTUPINFOA), l.startupCb);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    EXPECT_EQ(0u, l.creationFlags);
    EXPECT_FALSE(l.inheritHandles);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_FALSE(l.hasCurrentDirectory);
    EXPECT_TRUE(l.waitedFor);
    const auto waits = m.Calls("WaitForSingleObject");
    ASSERT_EQ(1u, waits.size()) << Journal();
    EXPECT_EQ("INFINITE", waits[0]->args.at(1));
    // The files of the search were closed before the start; what is closed
    // after the wait are the process and thread handles.
    int nClosedAfterWait = 0;
    for (int i = IndexOf("WaitForSingleObject"); i >= 0; i = IndexOf("CloseHandle", i + 1)) ++nClosedAfterWait;
    EXPECT_EQ(3, nClosedAfterWait) << "the wait, then two handles closed:" << Journal();
}

struct NoStartRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;   // path, content
    const char* package;
};
class DriverStoreNoStart : public DriverStore, public ::testing::WithParamInterface<NoStartRow> {};

TEST_P(DriverStoreNoStart, StartsNothing) {
    for (const auto& f : GetParam().files) m.files.WriteText(f.first, f.second);
    EXPECT_EQ(1, RemoveDriverStorePackage(GetParam().package));
    EXPECT_TRUE(CommandLines().empty()) << "started:" << Started();
}

INSTANTIATE_TEST_SUITE_P(Rows, DriverStoreNoStart, ::testing::Values(
    NoStartRow{"CopyOneByteLonger", {{"C:\\Windows\\inf\\oem1.inf", std::string(kContent) + "\n"}}, kPackage},
    NoStartRow{"CopyOneByteShorter", {{"C:\\Windows\\inf\\oem1.inf", std::string(kContent, sizeof kContent - 2)}},
               kPackage},
    NoStartRow{"PackageInfMissing", {{"C:\\Windows\\inf\\oem1.inf", kContent}}, "C:\\Drivers\\Kestra\\missing.inf"},
    NoStartRow{"EmptyPackagePath", {{"C:\\Windows\\inf\\oem1.inf", kContent}}, ""},
    NoStartRow{"NoPublishedInf", {{"C:\\Windows\\inf\\kestra.inf", kContent}}, kPackage},
    NoStartRow{"InfFolderMissing", {}, kPackage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverStore, WithoutSystemRootSearchesNothingAndStartsNothing) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    m.system.UnsetEnv("SystemRoot");
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    EXPECT_EQ(0u, m.CountCalls("FindFirstFileA")) << Journal();
    EXPECT_TRUE(CommandLines().empty()) << Started();
}

// Text that would leave the quotes or be expanded by cmd.exe never reaches
// the elevated command line.
struct HostileRow {
    const char* name;
    const char* systemRoot;
    const char* publishedName;
    bool windows10;
};
class DriverStoreHostile : public DriverStore, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(DriverStoreHostile, StartsNothing) {
    const HostileRow& r = GetParam();
    if (!r.windows10) Windows81();
    m.system.SetEnv("SystemRoot", r.systemRoot);
    const std::string strCopy = std::string(r.systemRoot) + "\\inf\\" + r.publishedName;
    m.files.WriteText(strCopy, kContent);
    ASSERT_TRUE(m.files.Exists(strCopy));
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    EXPECT_TRUE(CommandLines().empty()) << "started:" << Started();
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA"));
}

INSTANTIATE_TEST_SUITE_P(Rows, DriverStoreHostile, ::testing::Values(
    HostileRow{"PercentInSystemRoot", "C:\\Win%ComSpec%", "oem1.inf", true},
    HostileRow{"BangInSystemRoot", "C:\\Win!x!", "oem1.inf", true},
    HostileRow{"PercentInPublishedName", "C:\\Windows", "oem%PATH%.inf", true},
    HostileRow{"PercentInPublishedNameOlderSyntax", "C:\\Windows", "oem%PATH%.inf", false},
    HostileRow{"BangInPublishedNameOlderSyntax", "C:\\Windows", "oem!x!.inf", false}),
    [](const auto& info) { return std::string(info.param.name); });

// In the older syntax only the file name reaches the command line, so a
// system folder name that cmd.exe would expand does no harm there.
TEST_F(DriverStore, OlderSyntaxChecksOnlyTheFileNameItPasses) {
    Windows81();
    m.system.SetEnv("SystemRoot", "C:\\Win%x%");
    m.files.WriteText("C:\\Win%x%\\inf\\oem4.inf", kContent);
    RemoveDriverStorePackage(kPackage);
    ASSERT_EQ(1u, CommandLines().size()) << Started();
    EXPECT_EQ("cmd.exe /C pnputil -d \"oem4.inf\"", CommandLines()[0]);
}

TEST_F(DriverStore, AProcessThatCannotStartIsSkipped) {
    m.files.WriteText(Inf("oem1.inf"), kContent);
    m.Fail("CreateProcessA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, RemoveDriverStorePackage(kPackage));
    EXPECT_EQ(0u, m.CountCalls("WaitForSingleObject")) << Journal();
    EXPECT_EQ(1u, m.CountCalls("CreateProcessA")) << "tried once, not retried" << Journal();
}

}  // namespace
