// CUninstallCtrl: the target table, the driver folder's deletion with its
// refusals, and the monitor's removal in its spooler order.
#include <string>
#include <vector>

#include "common/CUninstallCtrl.h"
#include "pending_renames.h"
#include "platform/trace.h"
#include "sim_test.h"
#include "spooler_steps.h"
#include "trace_lines.h"

namespace {

const char kDriver[] = "Kestra QLX420 Cutter (QLX424)";
const char kDriverDir[] = "C:\\Windows\\system32\\spool\\drivers\\x64";

class UninstallCtrl : public SimTest {
protected:
    std::vector<std::string> TargetNames() const {
        std::vector<std::string> out;
        for (int i = 0; i < ctrl.m_nTargetCount; ++i) out.push_back(ctrl.m_TargetPrinters[i].strPrinterName);
        return out;
    }
    CUninstallCtrl ctrl;
};

// ---- construction ----

TEST_F(UninstallCtrl, ConstructedEmptyForA64BitProgram) {
    EXPECT_EQ(1, ctrl.m_bIs64BitWindows);
    EXPECT_EQ(0, ctrl.m_nTargetCount);
    EXPECT_EQ("", ctrl.m_strDriverFolder + ctrl.m_strDriverName + ctrl.m_strMonitorName + ctrl.m_strMonitorFile);
    EXPECT_EQ("NO Error", ctrl.m_PrinterCtrl.m_strLastError);
    EXPECT_STREQ("Windows x64", ctrl.DriverEnvironment());
    ctrl.m_bIs64BitWindows = 0;
    EXPECT_STREQ("Windows NT x86", ctrl.DriverEnvironment());
}

// ---- CollectTargetPrinters ----

TEST_F(UninstallCtrl, CollectsThePrintersOfTheDriverInEnumerationOrder) {
    m.spooler.AddPrinter("POS-2", kDriver, "USB001");
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:");
    m.spooler.AddPrinter("POS-1", kDriver, "COM1:");
    ctrl.m_strDriverName = kDriver;
    EXPECT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ((std::vector<std::string>{"POS-2", "POS-1"}), TargetNames());
    EXPECT_EQ(kDriver, ctrl.m_TargetPrinters[1].strDriverName);
    EXPECT_EQ("COM1:", ctrl.m_TargetPrinters[1].strPortName);
}

TEST_F(UninstallCtrl, DriverNameIsComparedWithItsCase) {
    m.spooler.AddPrinter("POS-1", "kestra qlx420 cutter (qlx424)", "USB001");
    m.spooler.AddPrinter("POS-2", std::string(kDriver) + " ", "USB002");
    ctrl.m_strDriverName = kDriver;
    EXPECT_EQ(1, ctrl.CollectTargetPrinters()) << "printers were listed, none uses the driver";
    EXPECT_EQ(0, ctrl.m_nTargetCount);
}

TEST_F(UninstallCtrl, TrailBytesAreComparedAsTheyStandIn932) {
    m.system.ansiCodePage = 932;
    m.spooler.AddPrinter("POS-1", "\xE3\x82\xA2 Driver", "USB001");   // katakana A: 0x83 0x41
    ctrl.m_strDriverName = "\x83\x61 Driver";                          // 0x83 0x61: another character
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ(0, ctrl.m_nTargetCount);
    ctrl.m_strDriverName = "\x83\x41 Driver";
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ(1, ctrl.m_nTargetCount);
}

TEST_F(UninstallCtrl, SecondCollectionGivesTheSameTable) {
    m.spooler.AddPrinter("POS-1", kDriver, "USB001");
    m.spooler.AddPrinter("POS-2", kDriver, "USB002");
    ctrl.m_strDriverName = kDriver;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ((std::vector<std::string>{"POS-1", "POS-2"}), TargetNames());
    EXPECT_EQ(2u, ctrl.m_TargetPrinters.size());
}

TEST_F(UninstallCtrl, NoPrinterAtAllGivesZero) {
    ctrl.m_strDriverName = kDriver;
    EXPECT_EQ(0, ctrl.CollectTargetPrinters());
    EXPECT_EQ(0, ctrl.m_nTargetCount);
}

TEST_F(UninstallCtrl, MoreThan255MatchesAreAllKept) {
    for (int i = 0; i < 300; ++i) {
        m.spooler.AddPrinter("POS-" + std::to_string(i), kDriver, "USB" + std::to_string(i));
        if (i % 50 == 0) m.spooler.AddPrinter("Other-" + std::to_string(i), "Generic Text", "LPT1:");
    }
    ctrl.m_strDriverName = kDriver;
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    ASSERT_EQ(300, ctrl.m_nTargetCount);
    ASSERT_EQ(300u, ctrl.m_TargetPrinters.size()) << "count and table disagree";
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ("POS-" + std::to_string(i), ctrl.m_TargetPrinters[i].strPrinterName) << "entry " << i;
    // A shorter list afterwards leaves no stale entry behind.
    m.spooler.printers.resize(100);
    ASSERT_EQ(1, ctrl.CollectTargetPrinters());
    EXPECT_EQ(static_cast<size_t>(ctrl.m_nTargetCount), ctrl.m_TargetPrinters.size());
    EXPECT_EQ(98, ctrl.m_nTargetCount);
}

// ---- DeleteDriverFiles ----

class DriverFiles : public UninstallCtrl {
protected:
    void SetUp() override {
        m.files.WriteText(std::string(kDriverDir) + "\\keep.dll", "shared");
        m.files.WriteText("C:\\Windows\\system32\\keep.dll", "system");
        ctrl.m_strDriverFolder = "kqlx420";
    }
    std::string Folder(const std::string& name = "kqlx420") const { return std::string(kDriverDir) + "\\" + name; }
    bool NothingElseTouched() const {
        return m.files.Exists(std::string(kDriverDir) + "\\keep.dll") && m.files.Exists("C:\\Windows\\system32\\keep.dll");
    }
};

TEST_F(DriverFiles, FolderOfFilesIsEmptiedAndRemoved) {
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    m.files.WriteText(Folder() + "\\kqlx420.gpd", "b");
    m.files.WriteText(Folder() + "\\readme", "c");
    EXPECT_EQ(1, ctrl.DeleteDriverFiles()) << Journal();
    EXPECT_FALSE(m.files.Exists(Folder()));
    EXPECT_TRUE(NothingElseTouched());
    const auto search = m.Calls("FindFirstFileW");
    ASSERT_EQ(1u, search.size());
    EXPECT_EQ("\"" + Folder() + "\\*\"", search[0]->args[0]);
}

TEST_F(DriverFiles, SubfolderIsKeptAndTheResultIsZero) {
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    m.files.WriteText(Folder() + "\\sub\\inner.dll", "b");
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    EXPECT_FALSE(m.files.Exists(Folder() + "\\kqlx420.dll"));
    EXPECT_TRUE(m.files.Exists(Folder() + "\\sub\\inner.dll")) << "subfolders are not entered";
    EXPECT_TRUE(m.files.Exists(Folder()));
}

TEST_F(DriverFiles, FileInUseKeepsTheFolder) {
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    m.files.WriteText(Folder() + "\\other.dll", "b");
    m.files.SetInUse(Folder() + "\\kqlx420.dll");
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    EXPECT_TRUE(m.files.Exists(Folder() + "\\kqlx420.dll"));
    EXPECT_FALSE(m.files.Exists(Folder() + "\\other.dll"));
}

// A file of the folder the job cannot delete now (the spooler or a reader
// holds it, the system refuses it) is marked for deletion at the next
// restart, and then the folder, which the restart removes once it is empty;
// the driver directory is the administrators'. A subfolder is no file and
// is not marked.
struct DriverFileHeldRow {
    const char* name;
    void (*seed)(sim::Machine&, const std::string& folder);
    std::vector<std::string> lines;     // the lines after the listing, "<F>" for the folder
    std::vector<std::string> pending;   // the deletions at the restart, below the folder ("" the folder)
};
class DriverFilesHeld : public DriverFiles, public ::testing::WithParamInterface<DriverFileHeldRow> {};

TEST_P(DriverFilesHeld, AreMarkedForTheRestart) {
    const DriverFileHeldRow& r = GetParam();
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    m.files.WriteText(Folder() + "\\other.gpd", "b");
    r.seed(m, Folder());
    TraceStart("queuepurge", 0, nullptr);
    m.ClearJournal();
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    TraceExit(0);
    std::vector<std::string> expected;
    for (std::string line : r.lines) {
        for (size_t at; (at = line.find("<F>")) != std::string::npos;) line.replace(at, 3, Folder());
        expected.push_back(line);
    }
    expected.push_back("exit code 0");
    EXPECT_EQ(expected, trace_lines::Stages(m, "queuepurge"));
    std::vector<std::string> pending;
    for (const auto& name : r.pending) pending.push_back(name.empty() ? Folder() : Folder() + "\\" + name);
    EXPECT_EQ(pending_renames::Deletions(pending), pending_renames::Strings(m));
    EXPECT_FALSE(m.files.Exists(Folder() + "\\other.gpd")) << "what can go goes now";
    EXPECT_TRUE(NothingElseTouched());
}

const char kDriverFileHeldLine[] =
    "delete driver file \"<F>\\kqlx420.dll\": result 0, error 32 (The process cannot access the file because it is "
    "being used by another process.)";
const char kDriverFolderNotEmpty[] =
    "delete driver folder \"<F>\" (1 files deleted): result 0, error 145 (The directory is not empty.)";
const char kDriverFileMarked[] = "mark driver file \"<F>\\kqlx420.dll\" for deletion at the next restart: result 1, error 0";
const char kDriverFolderMarked[] = "mark driver folder \"<F>\" for deletion at the next restart: result 1, error 0";

INSTANTIATE_TEST_SUITE_P(Rows, DriverFilesHeld, ::testing::Values(
    DriverFileHeldRow{"HeldByAReader",
                      [](sim::Machine& machine, const std::string& f) { machine.files.SetInUse(f + "\\kqlx420.dll"); },
                      {kDriverFileHeldLine, kDriverFileMarked, kDriverFolderNotEmpty, kDriverFolderMarked},
                      {"kqlx420.dll", ""}},
    DriverFileHeldRow{"RefusedBySystem",
            [](sim::Machine& machine, const std::string& f) { machine.files.SetReadOnly(f + "\\kqlx420.dll"); },
            {"delete driver file \"<F>\\kqlx420.dll\": result 0, error 5 (Access is denied.)", kDriverFileMarked,
             kDriverFolderNotEmpty, kDriverFolderMarked},
            {"kqlx420.dll", ""}},
    DriverFileHeldRow{"MarkRefused",
            [](sim::Machine& machine, const std::string& f) {
                machine.files.SetInUse(f + "\\kqlx420.dll");
                machine.Fail("MoveFileExW", ERROR_ACCESS_DENIED);
            },
            {kDriverFileHeldLine,
             "mark driver file \"<F>\\kqlx420.dll\" for deletion at the next restart: result 0, error 5 (Access is "
             "denied.)",
             kDriverFolderNotEmpty},
            {}},
    // Only a file held or refused now goes to the restart: one on a volume
    // that cannot be reached would fail there too, and stays without a mark.
    DriverFileHeldRow{"OtherFailureIsNotMarked",
            [](sim::Machine& machine, const std::string&) { machine.Fail("DeleteFileW", ERROR_NOT_READY, 3); },
            {kDriverFolderNotEmpty}, {}},
    DriverFileHeldRow{"SubfolderOnly",
            [](sim::Machine& machine, const std::string& f) {
                machine.files.Remove(f + "\\kqlx420.dll");
                machine.files.WriteText(f + "\\sub\\inner.dll", "i");
            },
            {kDriverFolderNotEmpty}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverFiles, MissingFolderDeletesNothing) {
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    EXPECT_EQ(0u, m.CountCalls("DeleteFileW") + m.CountCalls("RemoveDirectoryW")) << Journal();
    EXPECT_TRUE(NothingElseTouched());
    const std::string line = ": list driver folder \"" + Folder() + "\": result 0, error 3 (The system cannot find the path specified.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

TEST_F(DriverFiles, MissingSystemRootDeletesNothing) {
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    m.system.UnsetEnv("SystemRoot");
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    EXPECT_TRUE(m.files.Exists(Folder() + "\\kqlx420.dll"));
    EXPECT_EQ(0u, m.CountCalls("FindFirstFileW"));
    const std::string line = ": driver folder: read SystemRoot: result 0, error 203 (The system could not find the "
                             "environment option that was entered.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

TEST_F(DriverFiles, ThirtyTwoBitWindowsUsesTheW32x86Directory) {
    const std::string folder = "C:\\Windows\\system32\\spool\\drivers\\w32x86\\kqlx420";
    m.files.WriteText(folder + "\\kqlx420.dll", "a");
    m.files.WriteText(Folder() + "\\kqlx420.dll", "x64");
    ctrl.m_bIs64BitWindows = 0;
    EXPECT_EQ(1, ctrl.DeleteDriverFiles());
    EXPECT_FALSE(m.files.Exists(folder));
    EXPECT_TRUE(m.files.Exists(Folder() + "\\kqlx420.dll"));
}

TEST_F(DriverFiles, TrailBackslashOf932IsNoSeparator) {
    m.system.ansiCodePage = 932;
    m.files.WriteText(Folder("\xE8\xA1\xA8") + "\\a.dll", "a");   // U+8868, 0x95 0x5C in code page 932
    ctrl.m_strDriverFolder = "\x95\x5C";
    EXPECT_EQ(1, ctrl.DeleteDriverFiles()) << Journal();
    EXPECT_FALSE(m.files.Exists(Folder("\xE8\xA1\xA8")));
}

// The folder's path becomes UTF-16 once, strictly: one that is no text of
// the code page (a lead byte of 932 with no trail byte) is not looked at.
TEST_F(DriverFiles, AFolderNameThatIsNoTextOfTheCodePageIsNotLookedAt) {
    m.system.ansiCodePage = 932;
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    ctrl.m_strDriverFolder = "kqlx420\x81";
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    EXPECT_EQ(0u, m.CountCalls("FindFirstFileA") + m.CountCalls("FindFirstFileW") + m.CountCalls("DeleteFileW") +
                      m.CountCalls("RemoveDirectoryW"))
        << Journal();
    EXPECT_TRUE(m.files.Exists(Folder() + "\\kqlx420.dll"));
    EXPECT_TRUE(NothingElseTouched());
}

// Names in the driver folder that a narrow listing would best-fit into a
// path (U+FF3C and code page 932's yen sign as '\', U+FF0F as '/', U+FF1A
// as ':') or could not give at all ('?'): each is deleted as the file it
// is, and what the narrow name would have named, at the volume's top, in
// the Windows and system folders and beside the folder, stays.
struct DriverFolderNameRow {
    const char* name;
    UINT codePage;
    std::vector<std::u16string> names;
};
class DriverFolderNames : public DriverFiles, public ::testing::WithParamInterface<DriverFolderNameRow> {};

TEST_P(DriverFolderNames, TheFileDeletedIsTheFileListed) {
    const DriverFolderNameRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    m.files.WriteText("C:\\victim.txt", "victim");
    m.files.WriteText("C:\\Windows\\win.ini", "victim");
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    for (const auto& name : r.names) m.files.WriteText(Folder() + "\\" + sim::WideToUtf8(name), "planted");
    EXPECT_EQ(1, ctrl.DeleteDriverFiles()) << Journal();
    EXPECT_FALSE(m.files.Exists(Folder())) << "the driver folder stays";
    EXPECT_TRUE(NothingElseTouched()) << Journal();
    EXPECT_EQ("victim", m.files.ReadText("C:\\victim.txt"));
    EXPECT_EQ("victim", m.files.ReadText("C:\\Windows\\win.ini"));
}

// From the driver folder: six folders up is the volume's top, five the
// Windows folder, four the system folder, one the driver directory.
INSTANTIATE_TEST_SUITE_P(Rows, DriverFolderNames, ::testing::Values(
    DriverFolderNameRow{"FullWidthBackslash1252", 1252,
                        {u"..\uFF3C..\uFF3C..\uFF3C..\uFF3C..\uFF3C..\uFF3Cvictim.txt",
                         u"..\uFF3C..\uFF3C..\uFF3C..\uFF3C..\uFF3Cwin.ini",
                         u"..\uFF3C..\uFF3C..\uFF3C..\uFF3Ckeep.dll",
                         u"..\uFF3Ckeep.dll"}},
    DriverFolderNameRow{"FullWidthSlash1252", 1252,
                        {u"..\uFF0F..\uFF0F..\uFF0F..\uFF0F..\uFF0F..\uFF0Fvictim.txt",
                         u"..\uFF0F..\uFF0F..\uFF0F..\uFF0Fkeep.dll", u"..\uFF0Fkeep.dll"}},
    DriverFolderNameRow{"FullWidthColon1252", 1252, {u"C\uFF1A\uFF3Cvictim.txt", u"keep.dll\uFF1Astream"}},
    DriverFolderNameRow{"YenSign932", 932,
                        {u"..\u00A5..\u00A5..\u00A5..\u00A5..\u00A5..\u00A5victim.txt",
                         u"..\u00A5..\u00A5..\u00A5..\u00A5..\u00A5win.ini", u"..\u00A5keep.dll"}},
    DriverFolderNameRow{"NoAnsiForm1252", 1252, {u"\u8868\u30BD.gpd", u"\U0001F5A8.dll"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedFolder {
    const char* name;
    const char* folder;
};

class DriverFolderRefused : public DriverFiles, public ::testing::WithParamInterface<RefusedFolder> {};

TEST_P(DriverFolderRefused, NothingIsSearchedOrDeleted) {
    // Each of these would reach files that are not the driver's own.
    m.files.WriteText(Folder() + "\\kqlx420.dll", "a");
    ctrl.m_strDriverFolder = GetParam().folder;
    EXPECT_EQ(0, ctrl.DeleteDriverFiles());
    EXPECT_EQ(0u, m.CountCalls("FindFirstFileW") + m.CountCalls("DeleteFileW") + m.CountCalls("RemoveDirectoryW"))
        << Journal();
    EXPECT_TRUE(NothingElseTouched());
    const std::string line =
        std::string(": driver folder \"") + GetParam().folder + "\": refused, not a folder name below the driver directory";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DriverFolderRefused,
    ::testing::Values(RefusedFolder{"Empty", ""}, RefusedFolder{"Rooted", "\\Windows"},
                      RefusedFolder{"RootedSlash", "/Windows"}, RefusedFolder{"Absolute", "C:\\Windows\\system32"},
                      RefusedFolder{"DriveRelative", "C:kqlx420"}, RefusedFolder{"Unc", "\\\\server\\share"},
                      RefusedFolder{"Parent", ".."}, RefusedFolder{"ParentInside", "kqlx420\\..\\.."},
                      RefusedFolder{"ParentSlash", "kqlx420/../.."}, RefusedFolder{"Itself", "."},
                      RefusedFolder{"ItselfTrailing", ".\\"}, RefusedFolder{"DotsAndSpaces", ". ."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- RemoveMonitor ----

class Monitor : public UninstallCtrl {
protected:
    void SetUp() override {
        m.spooler.monitors.push_back({u"zeph monitor", u"Windows x64", u"zephmon3.dll"});
        ctrl.m_strMonitorFile = "zephmon3.dll";
        ctrl.m_strMonitorName = "zeph monitor";
    }
    bool SpoolerTouched() const { return m.CountCalls("OpenSCManagerA") != 0; }
    const char* kDll = "C:\\Windows\\system32\\zephmon3.dll";
};

TEST_F(Monitor, DeletedWhileRunningAndItsDllWhileStopped) {
    m.files.WriteText(kDll, "dll");
    EXPECT_EQ(1, ctrl.RemoveMonitor());
    EXPECT_TRUE(m.spooler.monitors.empty()) << "monitor still registered";
    EXPECT_FALSE(m.files.Exists(kDll));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), m.services.Spooler().state);

    // stop, start, DeleteMonitorA, stop, delete the DLL, start.
    EXPECT_EQ(std::string(spooler_steps::kRestartSteps) + " monitor " + spooler_steps::kStopPasses + " dll " +
                  spooler_steps::kStartPasses,
              spooler_steps::Steps(m, {{"DeleteMonitorA", "monitor"}, {"DeleteFileA", "dll"}}))
        << Journal();
    const auto monitor = m.Calls("DeleteMonitorA");
    ASSERT_EQ(1u, monitor.size());
    EXPECT_EQ("NULL", monitor[0]->args[0]);
    EXPECT_EQ("\"Windows x64\"", monitor[0]->args[1]);
    EXPECT_EQ("\"zeph monitor\"", monitor[0]->args[2]);
    EXPECT_EQ("\"" + std::string(kDll) + "\"", m.Calls("DeleteFileA")[0]->args[0]);
    size_t pauses = 0;
    for (const auto* c : m.Calls("Sleep")) pauses += c->args[0] == "1000";
    EXPECT_EQ(4u, pauses) << "two after each of the two stop passes";
}

TEST_F(Monitor, AbsentDllLeavesTheSpoolerAlone) {
    EXPECT_EQ(0, ctrl.RemoveMonitor());
    EXPECT_FALSE(SpoolerTouched()) << Journal();
    EXPECT_EQ(0u, m.CountCalls("DeleteMonitorA"));
    EXPECT_EQ(1u, m.spooler.monitors.size());
    const std::string line = ": monitor DLL \"" + std::string(kDll) +
                             "\": not there, nothing removed: result 0, error 2 (The system cannot find the file specified.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

TEST_F(Monitor, MissingSystemRootLeavesTheSpoolerAlone) {
    m.files.WriteText(kDll, "dll");
    m.system.UnsetEnv("SystemRoot");
    TraceStart("sentrypurge", 0, nullptr);
    m.ClearJournal();
    EXPECT_EQ(0, ctrl.RemoveMonitor());
    TraceExit(0);
    EXPECT_FALSE(SpoolerTouched());
    EXPECT_TRUE(m.files.Exists(kDll));
    // the stage ends at the read: no DLL path is made up from an empty root
    EXPECT_EQ(std::vector<std::string>({"monitor DLL: read SystemRoot: result 0, error 203 (The system could not "
                                        "find the environment option that was entered.)",
                                        "exit code 0"}),
              trace_lines::Stages(m, "sentrypurge"));
}

struct RefusedFile {
    const char* name;
    const char* file;
    const char* existing;   // what the name would reach
};

class MonitorFileRefused : public Monitor, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(MonitorFileRefused, TakenAsMissing) {
    const RefusedFile& c = GetParam();
    m.files.WriteText(c.existing, "x");
    ctrl.m_strMonitorFile = c.file;
    EXPECT_EQ(0, ctrl.RemoveMonitor());
    EXPECT_FALSE(SpoolerTouched()) << Journal();
    EXPECT_EQ(0u, m.CountCalls("GetFileAttributesExA") + m.CountCalls("DeleteFileA"));
    EXPECT_TRUE(m.files.Exists(c.existing));
    const std::string line = std::string(": monitor DLL \"") + c.file + "\": refused, not a plain file name";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

INSTANTIATE_TEST_SUITE_P(
    Names, MonitorFileRefused,
    ::testing::Values(RefusedFile{"Parent", "..\\win.ini", "C:\\Windows\\win.ini"},
                      RefusedFile{"Subfolder", "drivers\\x.dll", "C:\\Windows\\system32\\drivers\\x.dll"},
                      RefusedFile{"Slash", "drivers/x.dll", "C:\\Windows\\system32\\drivers\\x.dll"},
                      RefusedFile{"DriveRelative", "C:x.dll", "C:\\Windows\\system32\\x.dll"},
                      RefusedFile{"Empty", "", "C:\\Windows\\system32\\x.dll"},
                      RefusedFile{"DotDot", "..", "C:\\Windows\\system32\\x.dll"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
