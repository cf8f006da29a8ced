// treesweep on the simulated disk: what the path names decides, the exit
// code says whether it is gone.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_log.h"
#include "sim_test.h"
#include "trace_faults.h"
#include "trace_lines.h"
#include "treesweep.h"

namespace {

class TreeSweep : public SimTest {
protected:
    void SetUp() override {
        m.system.process32Bit = true;   // it ships as x86: under WOW64 on this 64-bit Windows
        Seed();
    }
    void Seed() {
        m.files.Remove("C:\\work");
        m.files.WriteText("C:\\root.txt", "r");
        m.files.WriteText("C:\\Windows\\system32\\kernel32.dll", "MZ");
        m.files.WriteText("C:\\work\\file.txt", "f");
        m.files.WriteText("C:\\work\\README", "r");
        m.files.WriteText("C:\\work\\ro.txt", "r");
        m.files.SetReadOnly("C:\\work\\ro.txt");
        m.files.WriteText("C:\\work\\busy.dll", "b");
        m.files.SetInUse("C:\\work\\busy.dll");
        m.files.WriteText("C:\\work\\dir\\a.txt", "a");
        m.files.WriteText("C:\\work\\dir\\b", "b");
        m.files.MakeFolder("C:\\work\\empty");
        m.files.WriteText("C:\\work\\withsub\\x.txt", "x");
        m.files.WriteText("C:\\work\\withsub\\sub\\inner.txt", "i");
        m.files.WriteText("C:\\work\\withro\\x.txt", "x");
        m.files.WriteText("C:\\work\\withro\\ro.txt", "r");
        m.files.SetReadOnly("C:\\work\\withro\\ro.txt");
        m.files.WriteText("C:\\work\\v1.2\\x.txt", "x");
        m.files.WriteText("C:\\work\\v1.2\\y", "y");
        m.files.MakeFolder(kLongFolder);
    }
    // The longest folder that can be listed, empty: its search pattern
    // ("\\*" after it) takes all 259 characters a path may have. Where the
    // system places it ("\\?\" before it) is longer than MAX_PATH.
    static inline const std::string kLongFolder =
        "C:\\work\\" + std::string(120, 'a') + "\\" + std::string(128, 'b');
    int Run(const char* path) { return path ? RunProgram(RunTreeSweep, {path}) : RunProgram(RunTreeSweep, {}); }
};

struct SweepRow {
    const char* name;
    const char* path;   // nullptr: no argument at all
    int exitCode;
    std::vector<const char*> gone;
    std::vector<const char*> stays;
};
class SweepRows : public TreeSweep, public ::testing::WithParamInterface<SweepRow> {};

TEST_P(SweepRows, ExitCodeSaysWhetherItIsGone) {
    const SweepRow& r = GetParam();
    EXPECT_EQ(r.exitCode, Run(r.path)) << (r.path ? r.path : "(no argument)") << Journal();
    for (const char* p : r.gone) EXPECT_FALSE(m.files.Exists(p)) << p << " should be gone";
    for (const char* p : r.stays) EXPECT_TRUE(m.files.Exists(p)) << p << " should stay";
}

INSTANTIATE_TEST_SUITE_P(Rows, SweepRows, ::testing::Values(
    SweepRow{"File", "C:\\work\\file.txt", 1, {"C:\\work\\file.txt"}, {"C:\\work\\README"}},
    SweepRow{"FileWithoutDot", "C:\\work\\README", 1, {"C:\\work\\README"}, {"C:\\work\\file.txt"}},
    SweepRow{"ReadOnlyFile", "C:\\work\\ro.txt", 0, {}, {"C:\\work\\ro.txt"}},
    SweepRow{"FileInUse", "C:\\work\\busy.dll", 0, {}, {"C:\\work\\busy.dll"}},
    SweepRow{"FolderOfFiles", "C:\\work\\dir", 1, {"C:\\work\\dir"}, {"C:\\work\\file.txt"}},
    SweepRow{"FolderOtherCaseTrailingBackslash", "c:\\WORK\\Dir\\", 1, {"C:\\work\\dir"}, {"C:\\work"}},
    SweepRow{"EmptyFolder", "C:\\work\\empty", 1, {"C:\\work\\empty"}, {"C:\\work"}},
    SweepRow{"FolderWithSubfolderKept", "C:\\work\\withsub", 0, {"C:\\work\\withsub\\x.txt"},
             {"C:\\work\\withsub", "C:\\work\\withsub\\sub", "C:\\work\\withsub\\sub\\inner.txt"}},
    SweepRow{"ReadOnlyFileKeepsItsFolder", "C:\\work\\withro", 0, {"C:\\work\\withro\\x.txt"},
             {"C:\\work\\withro", "C:\\work\\withro\\ro.txt"}},
    SweepRow{"FolderWithDot", "C:\\work\\v1.2", 1, {"C:\\work\\v1.2"}, {"C:\\work"}},
    SweepRow{"MissingWithDot", "C:\\work\\none.txt", 1, {}, {"C:\\work"}},
    SweepRow{"MissingWithoutDot", "C:\\work\\none", 1, {}, {"C:\\work"}},
    SweepRow{"MissingFolderOnTheWay", "C:\\nowhere\\none", 1, {}, {"C:\\work"}},
    SweepRow{"EmptyPath", "", 0, {}, {"C:\\work\\file.txt"}},
    SweepRow{"NoArgument", nullptr, 0, {}, {"C:\\work\\file.txt"}},
    SweepRow{"DriveRoot", "C:\\", 0, {}, {"C:\\root.txt"}},
    SweepRow{"DriveRootByDotDot", "C:\\work\\..", 0, {}, {"C:\\root.txt"}},
    SweepRow{"DriveRootByForwardSlash", "C:/", 0, {}, {"C:\\root.txt"}},
    // The same root in every other spelling, and a folder below it in some.
    SweepRow{"LongDriveRoot", "\\\\?\\C:\\", 0, {}, {"C:\\root.txt"}},
    SweepRow{"DeviceDriveRoot", "\\\\.\\C:\\", 0, {}, {"C:\\root.txt"}},
    SweepRow{"DeviceDriveRootByDotDot", "\\\\.\\C:\\work\\..", 0, {}, {"C:\\root.txt"}},
    SweepRow{"VolumeGuidRoot", "\\\\?\\Volume{3f1c2a7e-5b0d-4e8a-9c61-2d7f0e4b9a13}\\", 0, {}, {"C:\\root.txt"}},
    SweepRow{"GlobalRootRoot", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\", 0, {}, {"C:\\root.txt"}},
    SweepRow{"DeviceGlobalRootRoot", "\\\\.\\GLOBALROOT\\Device\\HarddiskVolume3\\", 0, {}, {"C:\\root.txt"}},
    SweepRow{"DeviceGlobalRootRootByDot", "\\\\.\\GLOBALROOT\\Device\\HarddiskVolume3\\.", 0, {}, {"C:\\root.txt"}},
    SweepRow{"GlobalRootFolder", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\work\\dir", 1, {"C:\\work\\dir"},
             {"C:\\root.txt"}},
    SweepRow{"DeviceFolder", "\\\\.\\C:\\work\\dir", 1, {"C:\\work\\dir"}, {"C:\\root.txt"}},
    // Relative paths would reach into the current folder, the system folder.
    SweepRow{"RelativeDot", ".", 0, {}, {"C:\\Windows\\system32\\kernel32.dll"}},
    SweepRow{"RelativeBlank", " ", 0, {}, {"C:\\Windows\\system32\\kernel32.dll"}},
    SweepRow{"RelativeName", "kernel32.dll", 0, {}, {"C:\\Windows\\system32\\kernel32.dll"}},
    SweepRow{"RelativeClimb", "..\\..\\Windows\\System32", 0, {}, {"C:\\Windows\\system32\\kernel32.dll"}},
    SweepRow{"DriveRelative", "C:work", 0, {}, {"C:\\work\\file.txt"}},
    SweepRow{"RootRelative", "\\work\\dir", 0, {}, {"C:\\work\\dir\\a.txt"}},
    // The device names of the system ignore letter case, as its paths do.
    SweepRow{"GlobalRootFolderInLowerCase", "\\\\?\\globalroot\\device\\harddiskvolume3\\work\\dir", 1,
             {"C:\\work\\dir"}, {"C:\\root.txt"}},
    // Every drive letter names a drive: on one this machine lacks, the path
    // names nothing.
    SweepRow{"MissingOnDriveA", "A:\\none", 1, {}, {"C:\\work\\file.txt"}},
    SweepRow{"MissingOnDriveZ", "Z:\\none", 1, {}, {"C:\\work\\file.txt"}},
    SweepRow{"MissingOnDriveLowerA", "a:\\none", 1, {}, {"C:\\work\\file.txt"}},
    SweepRow{"MissingOnDriveLowerZ", "z:\\none", 1, {}, {"C:\\work\\file.txt"}},
    SweepRow{"RelativeDotBackslash", ".\\kernel32.dll", 0, {}, {"C:\\Windows\\system32\\kernel32.dll"}},
    // One folder below the top, in the device form.
    SweepRow{"DeviceFormFolderOneBelowTheTop", "\\\\.\\C:\\work", 0, {"C:\\work\\file.txt", "C:\\work\\README"},
             {"C:\\work\\dir\\a.txt", "C:\\work\\ro.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeSweep, EveryEntryIsHandedToTheFileDeletionAndNothingDescends) {
    EXPECT_EQ(0, Run("C:\\work\\withsub"));
    std::vector<std::string> deleted;
    for (const auto* c : m.Calls("DeleteFileW")) deleted.push_back(c->args[0]);
    const std::vector<std::string> expected = {"\"C:\\work\\withsub\\.\"", "\"C:\\work\\withsub\\..\"",
                                               "\"C:\\work\\withsub\\sub\"", "\"C:\\work\\withsub\\x.txt\""};
    EXPECT_EQ(expected, deleted) << Journal();
    EXPECT_EQ(1u, m.CountCalls("FindFirstFileW")) << "one search, of the named folder only";
    EXPECT_EQ("\"C:\\work\\withsub\\*\"", m.Calls("FindFirstFileW")[0]->args[0]);
    EXPECT_LT(IndexOf("FindClose"), IndexOf("RemoveDirectoryW")) << "the search is closed before the removal";
    EXPECT_EQ(0u, m.CountCalls("SetFileAttributesA")) << "no attribute is changed";
}

// Where the system places it is asked for again in a buffer of the size
// it needs, and the folder goes.
TEST_F(TreeSweep, FolderOfTheLongestFullPathGoes) {
    ASSERT_EQ(257u, kLongFolder.size());
    EXPECT_EQ(1, Run(kLongFolder.c_str())) << Journal();
    EXPECT_FALSE(m.files.Exists(kLongFolder));
    EXPECT_TRUE(m.files.Exists("C:\\work\\" + std::string(120, 'a')));
}

TEST_F(TreeSweep, ExtraArgumentsAreIgnored) {
    EXPECT_EQ(1, RunProgram(RunTreeSweep, {"C:\\work\\dir", "C:\\work\\file.txt"}));
    EXPECT_TRUE(m.files.Exists("C:\\work\\file.txt"));
}

// Each call of a run, failed at each of its occurrences in turn: no handle
// stays open, and exit code 1 still means that the path is gone.
TEST_F(TreeSweep, UnderFaultsNoHandleStaysOpenAndOneMeansGone) {
    for (const char* path : {"C:\\work\\dir", "C:\\work\\file.txt", "C:\\work\\withsub"}) {
        Seed();
        m.ClearJournal();
        (void)Run(path);
        std::map<std::string, size_t> counts;
        for (const auto& c : m.journal) ++counts[c.name];
        for (const auto& [call, count] : counts) {
            // It fails only for a module the program does not hold
            // (sweep::CannotFail): a failing one leaves setupapi loaded.
            if (call == "FreeLibrary") continue;
            for (size_t n = 1; n <= count; ++n) {
                Seed();
                m.ClearFaults();
                m.Fail(call, ERROR_ACCESS_DENIED, static_cast<int>(n));
                const int code = Run(path);
                EXPECT_TRUE(m.Leaks().empty()) << path << ", " << call << " #" << n << " failed: " << m.Leaks().front();
                EXPECT_EQ(code == 1, !m.files.Exists(path)) << path << ", " << call << " #" << n << " failed: exit " << code;
            }
        }
        m.ClearFaults();
    }
}

// The path passes the redirector of the 32-bit process, which the program
// leaves in force: a name under System32 reaches SysWOW64's twin.
struct RedirectRow {
    const char* name;
    bool windows64Bit;
    const char* path;
    int exitCode;
    std::vector<const char*> gone;
    std::vector<const char*> stays;
};
class RedirectRows : public TreeSweep, public ::testing::WithParamInterface<RedirectRow> {
protected:
    void SetUp() override {
        TreeSweep::SetUp();
        for (const char* dir : {"System32", "SysWOW64"}) {
            m.files.WriteText(std::string("C:\\Windows\\") + dir + "\\Kestra\\a.dll", dir);
            m.files.WriteText(std::string("C:\\Windows\\") + dir + "\\Kestra\\b.dat", dir);
        }
        m.files.WriteText("C:\\Windows\\System32\\NativeOnly\\a.dll", "64");
        m.files.WriteText("C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra\\a.dll", "shared");
    }
};

TEST_P(RedirectRows, LandsWhereTheRedirectorSends) {
    const RedirectRow& r = GetParam();
    m.system.windows64Bit = r.windows64Bit;
    EXPECT_EQ(r.exitCode, Run(r.path)) << r.path << Journal();
    for (const char* p : r.gone) EXPECT_FALSE(m.files.Exists(p)) << p << " should be gone";
    for (const char* p : r.stays) EXPECT_TRUE(m.files.Exists(p)) << p << " should stay";
    EXPECT_EQ(0u, m.CountCalls("Wow64DisableWow64FsRedirection"));
}

INSTANTIATE_TEST_SUITE_P(Rows, RedirectRows, ::testing::Values(
    RedirectRow{"FolderReachesItsSysWow64Twin", true, "C:\\Windows\\System32\\Kestra", 1,
                {"C:\\Windows\\SysWOW64\\Kestra"}, {"C:\\Windows\\System32\\Kestra\\a.dll", "C:\\Windows\\System32\\Kestra\\b.dat"}},
    RedirectRow{"FolderInOtherCase", true, "c:\\windows\\system32\\KESTRA", 1,
                {"C:\\Windows\\SysWOW64\\Kestra"}, {"C:\\Windows\\System32\\Kestra\\a.dll"}},
    RedirectRow{"FileReachesItsSysWow64Twin", true, "C:\\Windows\\System32\\Kestra\\a.dll", 1,
                {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}, {"C:\\Windows\\System32\\Kestra\\a.dll"}},
    // Not there for this program: as a missing path, done with nothing deleted.
    RedirectRow{"FolderWithoutTwinIsMissing", true, "C:\\Windows\\System32\\NativeOnly", 1,
                {}, {"C:\\Windows\\System32\\NativeOnly\\a.dll"}},
    // The redirector leaves the spooler's folder below the real System32,
    // whose place in the chain SysWOW64 holds: the folder held as its
    // parent is not its parent, and nothing is done.
    RedirectRow{"SharedSpoolFolderBelowARedirectedOneIsRefused", true,
                "C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra", 0, {},
                {"C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra\\a.dll", "C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"On32BitWindowsTheSpoolFolderIsSwept", false, "C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra", 1,
                {"C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra"}, {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"SysnativeReachesSystem32", true, "C:\\Windows\\Sysnative\\Kestra", 1,
                {"C:\\Windows\\System32\\Kestra"}, {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"On32BitWindowsSystem32IsItself", false, "C:\\Windows\\System32\\Kestra", 1,
                {"C:\\Windows\\System32\\Kestra"}, {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"On32BitWindowsSysnativeIsMissing", false, "C:\\Windows\\Sysnative\\Kestra", 1,
                {}, {"C:\\Windows\\System32\\Kestra\\a.dll", "C:\\Windows\\SysWOW64\\Kestra\\a.dll"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Links a standard user may plant where the package's folder is. The tool
// runs as SYSTEM: it never lists or deletes through a link, at the path or
// at any folder above it; a link at the path goes as a link.
const char kLogs[] = "C:\\ProgramData\\Orvanta\\KQLX420Logs";
const std::string kMounted = std::string("\\\\?\\") + sim::kVolumeGuid + "\\";

class LinkSweep : public TreeSweep {
protected:
    void SetUp() override {
        TreeSweep::SetUp();
        // What a link could lead to: a victim's folder (also one shaped like
        // the package's), and the files at the volume's top.
        for (const char* dir : {"C:\\Victim", "C:\\Victim\\KQLX420Logs", "C:\\Victim\\Orvanta\\KQLX420Logs", "C:\\KQLX420Logs"}) {
            m.files.WriteText(std::string(dir) + "\\secret.txt", dir);
            m.files.WriteText(std::string(dir) + "\\tool.dll", dir);
        }
    }
    // Every file a link could lead to is still there, unchanged.
    void ExpectVictimsWhole(const std::string& row) {
        for (const char* dir : {"C:\\Victim", "C:\\Victim\\KQLX420Logs", "C:\\Victim\\Orvanta\\KQLX420Logs", "C:\\KQLX420Logs"})
            for (const char* name : {"\\secret.txt", "\\tool.dll"})
                EXPECT_EQ(dir, m.files.ReadText(std::string(dir) + name)) << row << ": " << dir << name;
        EXPECT_EQ("r", m.files.ReadText("C:\\root.txt")) << row;
        EXPECT_EQ("MZ", m.files.ReadText("C:\\Windows\\system32\\kernel32.dll")) << row;
    }
    // The package's folder as the installer leaves it.
    void SeedLogs() {
        m.files.WriteText(std::string(kLogs) + "\\a.log", "a");
        m.files.WriteText(std::string(kLogs) + "\\b.log", "b");
    }
    // Another program renames the folder away and puts a junction in its
    // place; false when the system refuses the rename.
    static bool SwapForJunction(sim::FilesState& f, const std::string& folder, const std::string& target) {
        if (!f.Move(folder, folder + ".old")) return false;
        f.MakeJunction(folder, target);
        return true;
    }
};

struct LinkRow {
    const char* name;
    std::function<void(sim::FilesState&)> plant;
    const char* path;
    int exitCode;
    bool pathGone;
    bool listed;   // the folder at the path (never a link) was searched
};
class LinkRows : public LinkSweep, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(LinkRows, NothingIsListedOrDeletedThroughALink) {
    const LinkRow& r = GetParam();
    r.plant(m.files);
    EXPECT_EQ(r.exitCode, Run(r.path)) << r.path << Journal();
    EXPECT_EQ(r.pathGone, !m.files.Exists(r.path)) << r.path;
    ExpectVictimsWhole(r.name);
    EXPECT_EQ(r.listed ? 1u : 0u, m.CountCalls("FindFirstFileW")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkRows, ::testing::Values(
    LinkRow{"JunctionAtThePath", [](sim::FilesState& f) { f.MakeJunction(kLogs, "C:\\Victim"); }, kLogs, 1, true, false},
    LinkRow{"FolderSymbolicLinkAtThePath",
            [](sim::FilesState& f) { f.MakeSymbolicLink(kLogs, "C:\\Victim", true); }, kLogs, 1, true, false},
    LinkRow{"JunctionToTheVolumesTopAtThePath", [](sim::FilesState& f) { f.MakeJunction(kLogs, "C:\\"); }, kLogs, 1, true, false},
    LinkRow{"FolderLinkToTheVolumesTopAtThePath",
            [](sim::FilesState& f) { f.MakeSymbolicLink(kLogs, "\\\\?\\C:\\", true); }, kLogs, 1, true, false},
    LinkRow{"MountedFolderAtThePath", [](sim::FilesState& f) { f.MakeJunction(kLogs, kMounted); }, kLogs, 1, true, false},
    LinkRow{"FileLinkAtThePath",
            [](sim::FilesState& f) { f.MakeSymbolicLink(kLogs, "C:\\Victim\\secret.txt", false); }, kLogs, 1, true, false},
    LinkRow{"JunctionAtTheParent",
            [](sim::FilesState& f) { f.MakeJunction("C:\\ProgramData\\Orvanta", "C:\\Victim"); }, kLogs, 0, false, false},
    LinkRow{"FolderLinkAtTheParent",
            [](sim::FilesState& f) { f.MakeSymbolicLink("C:\\ProgramData\\Orvanta", "C:\\Victim", true); }, kLogs, 0, false, false},
    LinkRow{"MountedFolderAtTheParent",
            [](sim::FilesState& f) { f.MakeJunction("C:\\ProgramData\\Orvanta", kMounted); }, kLogs, 0, false, false},
    LinkRow{"JunctionAtTheTopOfTheChain",
            [](sim::FilesState& f) { f.MakeJunction("C:\\ProgramData", "C:\\Victim"); }, kLogs, 0, false, false},
    LinkRow{"JunctionAtTheParentOfAFile",
            [](sim::FilesState& f) { f.MakeJunction("C:\\ProgramData\\Orvanta", "C:\\Victim"); },
            "C:\\ProgramData\\Orvanta\\KQLX420Logs\\secret.txt", 0, false, false},
    LinkRow{"JunctionAtTheParentInAnotherSpelling",
            [](sim::FilesState& f) { f.MakeJunction("C:\\ProgramData\\Orvanta", "C:\\Victim"); },
            "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\ProgramData\\Orvanta\\KQLX420Logs", 0, false, false},
    // Below the path, a link is an entry like any other: a file link is
    // deleted as a link, a folder link stays as a subfolder would.
    LinkRow{"FileLinkInTheSweptFolder",
            [](sim::FilesState& f) {
                f.WriteText(std::string(kLogs) + "\\a.log", "a");
                f.MakeSymbolicLink(std::string(kLogs) + "\\b.log", "C:\\Victim\\secret.txt", false);
            },
            kLogs, 1, true, true},
    LinkRow{"JunctionInTheSweptFolder",
            [](sim::FilesState& f) {
                f.WriteText(std::string(kLogs) + "\\a.log", "a");
                f.MakeJunction(std::string(kLogs) + "\\sub", "C:\\Victim");
            },
            kLogs, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkSweep, HoldsEveryFolderFromTheTopDownAsItselfAndNoneShares) {
    SeedLogs();
    EXPECT_EQ(1, Run(kLogs)) << Journal();
    const std::vector<std::string> held = {"\"C:\\\"", "\"C:\\ProgramData\"", "\"C:\\ProgramData\\Orvanta\"",
                                           "\"C:\\ProgramData\\Orvanta\\KQLX420Logs\""};
    const auto opens = m.Calls("CreateFileW");
    ASSERT_EQ(held.size(), opens.size()) << Journal();
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i], opens[i]->args[0]);
        EXPECT_EQ("0x3", opens[i]->args[2]) << held[i] << ": never shares deletion";
        EXPECT_EQ("0x2200000", opens[i]->args[4]) << held[i] << ": FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS";
    }
    EXPECT_EQ(held.size(), m.CountCalls("GetFileInformationByHandle"));
    EXPECT_EQ(held.size(), m.CountCalls("GetFinalPathNameByHandleW"));
    EXPECT_LT(IndexOf("CreateFileW", IndexOf("GetFileAttributesW")), IndexOf("FindFirstFileW"))
        << "the folder is held before it is listed";
    // The folder's own handle is closed before its removal, its parents' after.
    const int removal = IndexOf("RemoveDirectoryW");
    int closedBefore = 0;
    for (int i = 0; i < removal; ++i) closedBefore += m.journal[static_cast<size_t>(i)].name == "CloseHandle";
    EXPECT_EQ(1, closedBefore) << Journal();
    EXPECT_FALSE(m.files.Exists(kLogs));
    // The parents are let go from the bottom up: each handle closed in the
    // reverse order of the holds.
    std::vector<std::string> heldHandles, closedAfter;
    for (const auto* c : m.Calls("GetFinalPathNameByHandleW")) heldHandles.push_back(c->args.at(0));
    for (size_t i = static_cast<size_t>(removal); i < m.journal.size(); ++i)
        if (m.journal[i].name == "CloseHandle") closedAfter.push_back(m.journal[i].args.at(0));
    ASSERT_EQ(held.size(), heldHandles.size());
    EXPECT_EQ(std::vector<std::string>(heldHandles.rbegin() + 1, heldHandles.rend()), closedAfter) << Journal();
}

struct SwapRow {
    const char* name;
    const char* call;       // the swap is tried just before this call ...
    int occurrence;         // ... the n-th time it is made
    const char* folder;     // what is swapped for a junction to C:\Victim
    bool swapped;           // whether the system lets it happen
    int exitCode;
};
class SwapRows : public LinkSweep, public ::testing::WithParamInterface<SwapRow> {};

// Another program swaps a folder of the chain for a junction while the
// tool runs: a held folder cannot be swapped, and one swapped before it
// is held is found out when it is.
TEST_P(SwapRows, ASwapNeverLeadsTheSweepThroughTheLink) {
    const SwapRow& r = GetParam();
    SeedLogs();
    bool tried = false, swapped = false;
    m.files.BeforeCall(r.call, r.occurrence, [&](sim::FilesState& f) {
        tried = true;
        swapped = SwapForJunction(f, r.folder, "C:\\Victim");
    });
    EXPECT_EQ(r.exitCode, Run(kLogs)) << Journal();
    ASSERT_TRUE(tried) << r.call << " #" << r.occurrence << " never came";
    EXPECT_EQ(r.swapped, swapped) << r.folder;
    ExpectVictimsWhole(r.name);
}

constexpr char kOrvanta[] = "C:\\ProgramData\\Orvanta";
INSTANTIATE_TEST_SUITE_P(Rows, SwapRows, ::testing::Values(
    SwapRow{"ParentBeforeItIsHeld", "CreateFileW", 3, kOrvanta, true, 0},
    SwapRow{"ParentOnceHeld", "GetFileAttributesW", 1, kOrvanta, false, 1},
    SwapRow{"PathBeforeItsAttributesAreRead", "GetFileAttributesW", 1, kLogs, true, 1},
    SwapRow{"PathAfterItsAttributesWereRead", "CreateFileW", 4, kLogs, true, 0},
    SwapRow{"PathBeforeItIsListed", "FindFirstFileW", 1, kLogs, false, 1},
    SwapRow{"PathBetweenDeletions", "DeleteFileW", 3, kLogs, false, 1},
    SwapRow{"ParentBetweenDeletions", "DeleteFileW", 3, kOrvanta, false, 1},
    SwapRow{"PathOnceEmptied", "RemoveDirectoryW", 1, kLogs, true, 1},
    SwapRow{"ParentBeforeThePathIsRemoved", "RemoveDirectoryW", 1, kOrvanta, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Names a standard user gives files in the package's folder. A narrow
// listing best-fits them to the ANSI code page (U+FF3C and the yen sign of
// code page 932 come back as '\', U+FF0F as '/', U+FF1A as ':', and a
// character the code page lacks as '?'), and such a name put after the
// folder leaves it: the victims at the volume's top, in the Windows folder
// and beside the folder are what it would reach. The folder's own files,
// those names among them, are deleted, and the folder goes.
const char* const kVictims[] = {"C:\\victim.txt", "C:\\Windows\\win.ini", "C:\\ProgramData\\Orvanta\\victim.txt"};

struct ListedNameSweepRow {
    const char* name;
    UINT codePage;
    std::vector<std::u16string> names;   // planted in the swept folder
};
class ListedNameSweep : public LinkSweep, public ::testing::WithParamInterface<ListedNameSweepRow> {};

TEST_P(ListedNameSweep, TheFileDeletedIsTheFileListed) {
    const ListedNameSweepRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    for (const char* victim : kVictims) m.files.WriteText(victim, std::string("victim ") + victim);
    SeedLogs();
    for (const auto& name : r.names) m.files.WriteText(std::string(kLogs) + "\\" + sim::WideToUtf8(name), "planted");
    EXPECT_EQ(1, Run(kLogs)) << Journal();
    for (const char* victim : kVictims)
        EXPECT_EQ(std::string("victim ") + victim, m.files.ReadText(victim)) << victim << " was reached" << Journal();
    EXPECT_FALSE(m.files.Exists(kLogs)) << "the folder stays, holding: " << [&] {
        std::string left;
        for (const auto& n : m.files.List(kLogs)) left += " \"" + n + "\"";
        return left;
    }();
    ExpectVictimsWhole(r.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListedNameSweep, ::testing::Values(
    ListedNameSweepRow{"FullWidthBackslash1252", 1252,
                       {u"..\uFF3C..\uFF3C..\uFF3Cvictim.txt", u"..\uFF3C..\uFF3C..\uFF3CWindows\uFF3Cwin.ini",
                        u"..\uFF3Cvictim.txt"}},
    ListedNameSweepRow{"FullWidthSlash1252", 1252,
                       {u"..\uFF0F..\uFF0F..\uFF0Fvictim.txt", u"..\uFF0F..\uFF0F..\uFF0FWindows\uFF0Fwin.ini",
                        u"..\uFF0Fvictim.txt"}},
    ListedNameSweepRow{"FullWidthColon1252", 1252, {u"C\uFF1A\uFF3Cvictim.txt", u"victim.txt\uFF1Astream"}},
    ListedNameSweepRow{"YenSign932", 932,
                       {u"..\u00A5..\u00A5..\u00A5victim.txt", u"..\u00A5..\u00A5..\u00A5Windows\u00A5win.ini",
                        u"..\u00A5victim.txt"}},
    // No ANSI form at all: listed narrow as '?', a wildcard no deletion takes.
    ListedNameSweepRow{"NoAnsiForm1252", 1252, {u"\u8868\u30BD\u80FD.log", u"\U0001F5A8.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder whose name ends in a double-byte character with the trail byte
// 0x5C in code page 932 (0x95 0x5C, 0x83 0x5C, 0x94 0x5C), named with and
// without a closing backslash: that byte is part of the character, never a
// separator to strip.
struct TrailByteFolderRow {
    const char* name;
    const char* folder;   // UTF-8, as the machine keeps it
    const char* path;     // the argument, in code page 932
};
class TrailByteFolder : public TreeSweep, public ::testing::WithParamInterface<TrailByteFolderRow> {};

TEST_P(TrailByteFolder, IsEmptiedAndRemoved) {
    const TrailByteFolderRow& r = GetParam();
    m.system.ansiCodePage = 932;
    const std::string folder = std::string("C:\\work\\") + r.folder;
    m.files.WriteText(folder + "\\a.log", "a");
    m.files.WriteText(folder + "\\b", "b");
    m.files.WriteText(folder + "x\\keep.log", "a folder that begins with the same name");
    EXPECT_EQ(1, Run(r.path)) << Journal();
    EXPECT_FALSE(m.files.Exists(folder)) << r.name;
    EXPECT_TRUE(m.files.Exists(folder + "x\\keep.log")) << r.name;
    EXPECT_TRUE(m.files.Exists("C:\\work\\file.txt")) << r.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, TrailByteFolder, ::testing::Values(
    TrailByteFolderRow{"Hyou", "\xE8\xA1\xA8", "C:\\work\\\x95\x5C"},
    TrailByteFolderRow{"HyouClosingBackslash", "\xE8\xA1\xA8", "C:\\work\\\x95\x5C\\"},
    TrailByteFolderRow{"So", "\xE3\x82\xBD", "C:\\work\\\x83\x5C"},
    TrailByteFolderRow{"SoClosingBackslash", "\xE3\x82\xBD", "C:\\work\\\x83\x5C\\"},
    TrailByteFolderRow{"Nou", "\xE8\x83\xBD", "C:\\work\\\x94\x5C"},
    TrailByteFolderRow{"NouClosingBackslashes", "\xE8\x83\xBD", "C:\\work\\\x94\x5C\\\\"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RootRow { const char* name; const char* path; BOOL root; };
class RootPaths : public TreeSweep, public ::testing::WithParamInterface<RootRow> {};

TEST_P(RootPaths, TheSystemSaysWhichFolderIsAVolumesTop) {
    m.system.ansiCodePage = 932;
    // "\\srv\表x" in code page 932 is "\\srv\\\x95\x5Cx".
    m.files.shares = {"\\\\srv\\share", "\\\\srv\\\xE8\xA1\xA8x"};
    // The program judges the path as it converted it from the code page.
    WCHAR path[MAX_PATH] = {};
    ASSERT_LT(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, GetParam().path, -1, path, MAX_PATH));
    EXPECT_EQ(GetParam().root, IsRootPath(path))
        << GetParam().path << ": got " << !GetParam().root << ", expected " << GetParam().root << Journal();
    ASSERT_EQ(1u, m.CountCalls("GetVolumePathNameW")) << Journal();
}

INSTANTIATE_TEST_SUITE_P(Rows, RootPaths, ::testing::Values(
    RootRow{"Drive", "C:\\", TRUE},
    RootRow{"DriveLowerCase", "c:\\", TRUE},
    RootRow{"DriveWithoutBackslash", "C:", TRUE},
    RootRow{"Share", "\\\\srv\\share\\", TRUE},
    RootRow{"ShareWithoutBackslash", "\\\\srv\\share", TRUE},
    RootRow{"LongDrive", "\\\\?\\C:\\", TRUE},
    RootRow{"DeviceDrive", "\\\\.\\C:\\", TRUE},
    RootRow{"VolumeGuid", "\\\\?\\Volume{3f1c2a7e-5b0d-4e8a-9c61-2d7f0e4b9a13}\\", TRUE},
    RootRow{"LongShare", "\\\\?\\UNC\\srv\\share\\", TRUE},
    RootRow{"GlobalRoot", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\", TRUE},
    RootRow{"DeviceGlobalRoot", "\\\\.\\GLOBALROOT\\Device\\HarddiskVolume3", TRUE},
    RootRow{"ShareNamedWithTrailByteBackslash", "\\\\srv\\\x95\x5Cx", TRUE},
    // The system cannot say: never emptied.
    RootRow{"UnreachableShareFolder", "\\\\other\\share\\dir", TRUE},
    RootRow{"UnknownDevice", "\\\\.\\PhysicalDrive0\\dir", TRUE},
    RootRow{"Folder", "C:\\work", FALSE},
    RootRow{"FolderWithTrailByteBackslash", "C:\\\x95\x5C", FALSE},
    RootRow{"FolderOnShare", "\\\\srv\\share\\dir", FALSE},
    RootRow{"LongFolder", "\\\\?\\C:\\dir", FALSE},
    RootRow{"DeviceFolder", "\\\\.\\C:\\dir", FALSE},
    RootRow{"VolumeGuidFolder", "\\\\?\\Volume{3f1c2a7e-5b0d-4e8a-9c61-2d7f0e4b9a13}\\dir\\", FALSE},
    RootRow{"GlobalRootFolder", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\dir", FALSE},
    RootRow{"LongFolderOnShare", "\\\\?\\UNC\\srv\\share\\dir", FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- trace ----

struct TraceRow {
    const char* name;
    const char* path;
    std::vector<std::string> stages;   // after the start line
    UINT codePage = 1252;
    const char* shownPath = nullptr;   // the path as the start line shows it; nullptr: as given
    // The stages SetupAPI's application log files as warnings (the start
    // line counted as 0); every other one is filed as a stage.
    std::vector<size_t> warnings = {};
    std::function<void(sim::Machine&)> arrange = nullptr;   // a link planted, a call made to fail
};
class TreeSweepTrace : public TreeSweep, public ::testing::WithParamInterface<TraceRow> {};

TEST_P(TreeSweepTrace, SaysWhatWasDoneAndWhy) {
    const TraceRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    if (r.arrange) r.arrange(m);
    Run(r.path);
    std::vector<std::string> expected{std::string("start: \"") + (r.shownPath ? r.shownPath : r.path) + "\""};
    expected.insert(expected.end(), r.stages.begin(), r.stages.end());
    app_log::ExpectTraced(m, "treesweep", expected, r.warnings);
}

INSTANTIATE_TEST_SUITE_P(Rows, TreeSweepTrace, ::testing::Values(
    TraceRow{"Folder", "C:\\work\\dir",
             {"folder \"C:\\work\\dir\": 2 of its 4 entries deleted (\".\" and \"..\" among them)",
              "remove folder \"C:\\work\\dir\": result 1, error 0", "exit code 1"}},
    TraceRow{"FolderThatStays", "C:\\work\\withro",
             {"folder \"C:\\work\\withro\": 1 of its 4 entries deleted (\".\" and \"..\" among them)",
              "remove folder \"C:\\work\\withro\": result 0, error 145 (The directory is not empty.)",
              "exit code 0"},
             1252,
             nullptr,
             {2}},
    TraceRow{"File", "C:\\work\\file.txt", {"delete file \"C:\\work\\file.txt\": result 1, error 0", "exit code 1"}},
    TraceRow{"RelativePath", "work\\dir", {"\"work\\dir\" is no full path: nothing done", "exit code 0"}},
    // Under WOW64 the system places System32 in SysWOW64, and its real
    // subfolders are no children of that.
    TraceRow{"RedirectedSystemFolder", "C:\\Windows\\System32\\spool\\x",
             {"hold folder \"C:\\Windows\\System32\\spool\": refused, the system places it at "
              "\"\\\\?\\C:\\Windows\\System32\\spool\", not below \"\\\\?\\C:\\Windows\\SysWOW64\"",
              "exit code 0"}},
    // A lead byte of code page 932 with no trail byte after it: no text of
    // the code page, and nothing is looked at. (The line itself shows a
    // lead byte it cannot close as '?'.)
    TraceRow{"PathNotOfTheCodePage", "C:\\work\\dir\x81",
             {"\"C:\\work\\dir?\" is no text of code page 932: nothing done: result 0, error 1113 (No mapping for "
              "the Unicode character exists in the target multi-byte code page.)",
              "exit code 0"},
             932, "C:\\work\\dir?", {1}},
    // Each folder of the chain that cannot be held says why.
    TraceRow{"MissingFolderOnTheWay", "C:\\nowhere\\none",
             {"hold folder \"C:\\nowhere\": result 0, error 2 (The system cannot find the file specified.)",
              "exit code 1"}, 1252, nullptr, {1}},
    TraceRow{"FileOnTheWay", "C:\\work\\file.txt\\x",
             {"hold folder \"C:\\work\\file.txt\": a file, not a folder", "exit code 1"}},
    TraceRow{"JunctionOnTheWay", "C:\\work\\dir\\a.txt",
             {"hold folder \"C:\\work\\dir\": refused, it is a link", "exit code 0"}, 1252, nullptr, {},
             [](sim::Machine& machine) {
                 machine.files.Remove("C:\\work\\dir");
                 machine.files.MakeJunction("C:\\work\\dir", "C:\\Windows");
             }},
    TraceRow{"FolderThatCannotBeRead", "C:\\work\\dir",
             {"hold folder \"C:\\work\": read what it is: result 0, error 5 (Access is denied.)", "exit code 0"},
             1252, nullptr, {1}, [](sim::Machine& machine) { machine.Fail("GetFileInformationByHandle", ERROR_ACCESS_DENIED, 2); }},
    TraceRow{"FolderTheSystemCannotPlace", "C:\\work\\dir",
             {"hold folder \"C:\\work\": read where the system places it: result 0, error 5 (Access is denied.)",
              "exit code 0"},
             1252, nullptr, {1}, [](sim::Machine& machine) { machine.Fail("GetFinalPathNameByHandleW", ERROR_ACCESS_DENIED, 2); }},
    TraceRow{"NoPath", "", {"no path given: nothing done", "exit code 0"}},
    TraceRow{"FullPathRefused", "C:\\work\\dir",
             {"full path of \"C:\\work\\dir\": none in 260 characters, nothing done: result 0, error 5 (Access is denied.)",
              "exit code 0"},
             1252, nullptr, {1}, [](sim::Machine& machine) { machine.Fail("GetFullPathNameW", ERROR_ACCESS_DENIED); }},
    TraceRow{"DriveRoot", "C:\\",
             {"\"C:\\\": no volume's top the system agrees on below which it lies: nothing done", "exit code 0"}},
    TraceRow{"MissingPath", "C:\\work\\none",
             {"attributes of \"C:\\work\\none\": result 1, error 2 (The system cannot find the file specified.)",
              "exit code 1"},
             1252, nullptr, {1}},
    TraceRow{"FolderThatCannotBeListed", "C:\\work\\dir",
             {"list folder \"C:\\work\\dir\": result 0, error 5 (Access is denied.)", "exit code 0"},
             1252, nullptr, {1}, [](sim::Machine& machine) { machine.Fail("FindFirstFileW", ERROR_ACCESS_DENIED); }},
    // Another program puts a mounted volume at the folder's name after its
    // attributes were read: the system now places a volume's top there,
    // and the folder is never emptied.
    TraceRow{"FolderMountedOnceItsAttributesWereRead", "C:\\work\\dir",
             {"\"C:\\work\\dir\" is the top of a volume: nothing done", "exit code 0"}, 1252, nullptr, {},
             [](sim::Machine& machine) {
                 machine.files.BeforeCall("GetVolumePathNameW", 2, [](sim::FilesState& f) {
                     ASSERT_TRUE(f.Move("C:\\work\\dir", "C:\\work\\dir.old"));
                     f.MakeJunction("C:\\work\\dir", std::string("\\\\?\\") + sim::kVolumeGuid + "\\");
                 });
             }},
    // A share's top is its server and share, whatever the server is named.
    TraceRow{"ShareOfAServerNamedLikeAPrefix", "\\\\abUNC\\share\\dir",
             {"hold folder \"\\\\abUNC\\share\\\": result 0, error 3 (The system cannot find the path specified.)",
              "exit code 1"},
             1252, nullptr, {1}, [](sim::Machine& machine) { machine.files.shares = {"\\\\abUNC\\share"}; }},
    // A share's top with an empty name after the server: the first folder
    // held is that whole top, not the server above it.
    TraceRow{"LongShareTopWithAnEmptyName", "\\\\?\\UNC\\srv\\\\dir",
             {"hold folder \"\\\\?\\UNC\\srv\\\\\": result 0, error 3 (The system cannot find the path specified.)",
              "exit code 1"},
             1252, nullptr, {1}},
    TraceRow{"LongShareInLowerCase", "\\\\?\\unc\\srv\\share\\dir",
             {"hold folder \"\\\\?\\unc\\srv\\share\\\": result 0, error 3 (The system cannot find the path specified.)",
              "exit code 1"},
             1252, nullptr, {1}, [](sim::Machine& machine) { machine.files.shares = {"\\\\srv\\share"}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing in the folder it is given is ever marked for deletion at the next
// restart, held or refused as it may be: a standard user may write there
// and could put another file, or a link, at the path before the restart.
struct NeverMarkedCase {
    const char* name;
    const char* path;
};
class TreeSweepNeverMarks : public TreeSweep, public ::testing::WithParamInterface<NeverMarkedCase> {};

TEST_P(TreeSweepNeverMarks, AFileItCannotDeleteNow) {
    EXPECT_EQ(0, Run(GetParam().path));
    EXPECT_EQ(0u, m.CountCalls("MoveFileExA")) << Journal();
    EXPECT_FALSE(m.registry.HasValue(sim::kSessionManagerKey, sim::kPendingRenamesValue));
    EXPECT_TRUE(m.files.Exists("C:\\work\\busy.dll"));
}

INSTANTIATE_TEST_SUITE_P(Rows, TreeSweepNeverMarks, ::testing::Values(
    NeverMarkedCase{"HeldFile", "C:\\work\\busy.dll"},
    NeverMarkedCase{"FolderWithAHeldAndAReadOnlyFile", "C:\\work"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TreeSweepTraceFaults, ChangeNoOutcome) {
    auto seed = [](sim::Machine& machine) {
        machine.system.process32Bit = true;
        machine.files.WriteText("C:\\work\\dir\\a.txt", "a");
        machine.files.WriteText("C:\\work\\dir\\ro.txt", "r");
    };
    auto run = [] { return RunProgram(RunTreeSweep, {"C:\\work\\dir"}, "treesweep.exe"); };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("the main run", seed, run), 4);
    auto stays = [&](sim::Machine& machine) {
        seed(machine);
        machine.files.SetReadOnly("C:\\work\\dir\\ro.txt");
    };
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("a folder that stays", stays, run), 5);
    // The names a line shows are converted for it alone: a conversion that
    // fails leaves the line without the name and changes nothing else.
    EXPECT_GE(trace_faults::ExpectNoOutcomeChange("names converted for the trace", stays, run, {"WideCharToMultiByte"}),
              9);
}

}  // namespace
