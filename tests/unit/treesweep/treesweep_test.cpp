// treesweep on the simulated disk: what the path names decides, the exit
// code says whether it is gone.
#include <map>
#include <string>
#include <vector>

#include "sim_test.h"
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
    }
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
    SweepRow{"RootRelative", "\\work\\dir", 0, {}, {"C:\\work\\dir\\a.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeSweep, EveryEntryIsHandedToTheFileDeletionAndNothingDescends) {
    EXPECT_EQ(0, Run("C:\\work\\withsub"));
    std::vector<std::string> deleted;
    for (const auto* c : m.Calls("DeleteFileA")) deleted.push_back(c->args[0]);
    const std::vector<std::string> expected = {"\"C:\\work\\withsub\\.\"", "\"C:\\work\\withsub\\..\"",
                                               "\"C:\\work\\withsub\\sub\"", "\"C:\\work\\withsub\\x.txt\""};
    EXPECT_EQ(expected, deleted) << Journal();
    EXPECT_EQ(1u, m.CountCalls("FindFirstFileA")) << "one search, of the named folder only";
    EXPECT_EQ("\"C:\\work\\withsub\\*.*\"", m.Calls("FindFirstFileA")[0]->args[0]);
    EXPECT_LT(IndexOf("FindClose"), IndexOf("RemoveDirectoryA")) << "the search is closed before the removal";
    EXPECT_EQ(0u, m.CountCalls("SetFileAttributesA")) << "no attribute is changed";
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
    RedirectRow{"SharedSpoolFolderIsNotRedirected", true, "C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra", 1,
                {"C:\\Windows\\System32\\spool\\drivers\\W32X86\\Kestra"}, {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"SysnativeReachesSystem32", true, "C:\\Windows\\Sysnative\\Kestra", 1,
                {"C:\\Windows\\System32\\Kestra"}, {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"On32BitWindowsSystem32IsItself", false, "C:\\Windows\\System32\\Kestra", 1,
                {"C:\\Windows\\System32\\Kestra"}, {"C:\\Windows\\SysWOW64\\Kestra\\a.dll"}},
    RedirectRow{"On32BitWindowsSysnativeIsMissing", false, "C:\\Windows\\Sysnative\\Kestra", 1,
                {}, {"C:\\Windows\\System32\\Kestra\\a.dll", "C:\\Windows\\SysWOW64\\Kestra\\a.dll"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RootRow { const char* name; const char* path; BOOL root; };
class RootPaths : public TreeSweep, public ::testing::WithParamInterface<RootRow> {};

TEST_P(RootPaths, TheSystemSaysWhichFolderIsAVolumesTop) {
    m.system.ansiCodePage = 932;
    // "\\srv\表x" in code page 932 is "\\srv\\\x95\x5Cx".
    m.files.shares = {"\\\\srv\\share", "\\\\srv\\\xE8\xA1\xA8x"};
    EXPECT_EQ(GetParam().root, IsRootPath(GetParam().path))
        << GetParam().path << ": got " << !GetParam().root << ", expected " << GetParam().root << Journal();
    ASSERT_EQ(1u, m.CountCalls("GetVolumePathNameA")) << Journal();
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

}  // namespace
