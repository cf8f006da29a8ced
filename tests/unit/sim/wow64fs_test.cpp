// WOW64 file-system redirection on the simulated disk: which file a call
// reaches by a system-folder name, for which program, on which thread, and
// how the switch-off nests.
#include <string>
#include <thread>
#include <vector>

#include "sim_test.h"

namespace {

const char kNative[] = "C:\\Windows\\System32\\x.dll";
const char kWow[] = "C:\\Windows\\SysWOW64\\x.dll";

// Files below System32 that every kind of program shares.
const std::vector<std::string> kShared = {
    "C:\\Windows\\System32\\spool\\x.dll",      "C:\\Windows\\System32\\drivers\\etc\\x.txt",
    "C:\\Windows\\System32\\catroot\\x.cat",    "C:\\Windows\\System32\\catroot2\\x.cat",
    "C:\\Windows\\System32\\DriverStore\\x.inf", "C:\\Windows\\System32\\LogFiles\\x.log"};

class Wow64Fs : public SimTest {
protected:
    void SetUp() override {
        m.system.process32Bit = true;   // an x86 program on this 64-bit Windows
        for (const char* dir : {"System32", "SysWOW64"}) {
            m.files.WriteText(std::string("C:\\Windows\\") + dir + "\\x.dll", dir);
            m.files.WriteText(std::string("C:\\Windows\\") + dir + "\\drivers\\x.sys", dir);
        }
        m.files.WriteText("C:\\Windows\\System32\\native.dll", "64");
        m.files.WriteText("C:\\Windows\\SysWOW64\\wow.dll", "32");
        for (const auto& f : kShared) m.files.WriteText(f, "shared");
    }
    std::vector<std::string> Seeded() const {
        std::vector<std::string> all = {kNative, kWow, "C:\\Windows\\System32\\drivers\\x.sys",
                                        "C:\\Windows\\SysWOW64\\drivers\\x.sys", "C:\\Windows\\System32\\native.dll",
                                        "C:\\Windows\\SysWOW64\\wow.dll"};
        all.insert(all.end(), kShared.begin(), kShared.end());
        return all;
    }
    bool Found(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
};

struct ReachRow {
    const char* name;
    bool process32Bit;
    bool windows64Bit;
    bool switchedOff;      // the thread turned redirection off first
    const char* path;      // as the program names it
    const char* reached;   // the file deleted; nullptr: none
    DWORD error;           // the last error when none is reached
};
class Reach : public Wow64Fs, public ::testing::WithParamInterface<ReachRow> {};

TEST_P(Reach, DeleteFileReachesTheRedirectedFile) {
    const ReachRow& r = GetParam();
    m.system.process32Bit = r.process32Bit;
    m.system.windows64Bit = r.windows64Bit;
    PVOID old = nullptr;
    if (r.switchedOff) {
        ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
    }
    SetLastError(0xDEADBEEF);
    const BOOL ok = DeleteFileA(r.path);
    const DWORD error = GetLastError();
    if (r.switchedOff) {
        ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
    }
    EXPECT_EQ(r.reached ? TRUE : FALSE, ok) << r.path;
    if (!r.reached) {
        EXPECT_EQ(r.error, error) << "got " << error << ", expected " << r.error;
    }
    for (const auto& f : Seeded()) {
        const bool expectedGone = r.reached && f == r.reached;
        EXPECT_EQ(!expectedGone, m.files.Exists(f)) << f << (expectedGone ? " should be gone" : " should stay");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Reach, ::testing::Values(
    ReachRow{"System32", true, true, false, kNative, kWow, 0},
    ReachRow{"System32OtherCase", true, true, false, "c:\\WINDOWS\\system32\\X.DLL", kWow, 0},
    ReachRow{"ForwardSlashes", true, true, false, "C:/Windows/System32/x.dll", kWow, 0},
    ReachRow{"DotDotIntoSystem32", true, true, false, "C:\\Windows\\Temp\\..\\System32\\x.dll", kWow, 0},
    ReachRow{"LongPathForm", true, true, false, "\\\\?\\C:\\Windows\\System32\\x.dll", kWow, 0},
    ReachRow{"RelativeToTheSystemFolder", true, true, false, "x.dll", kWow, 0},
    ReachRow{"DriversFolder", true, true, false, "C:\\Windows\\System32\\drivers\\x.sys",
             "C:\\Windows\\SysWOW64\\drivers\\x.sys", 0},
    ReachRow{"SharedSpool", true, true, false, "C:\\Windows\\System32\\spool\\x.dll",
             "C:\\Windows\\System32\\spool\\x.dll", 0},
    ReachRow{"SharedDriversEtc", true, true, false, "C:\\Windows\\System32\\drivers\\etc\\x.txt",
             "C:\\Windows\\System32\\drivers\\etc\\x.txt", 0},
    ReachRow{"SharedCatroot", true, true, false, "C:\\Windows\\System32\\catroot\\x.cat",
             "C:\\Windows\\System32\\catroot\\x.cat", 0},
    ReachRow{"SharedCatroot2", true, true, false, "C:\\Windows\\System32\\CatRoot2\\x.cat",
             "C:\\Windows\\System32\\catroot2\\x.cat", 0},
    ReachRow{"SharedDriverStore", true, true, false, "C:\\Windows\\System32\\driverstore\\x.inf",
             "C:\\Windows\\System32\\DriverStore\\x.inf", 0},
    ReachRow{"SharedLogFiles", true, true, false, "C:\\Windows\\System32\\LogFiles\\x.log",
             "C:\\Windows\\System32\\LogFiles\\x.log", 0},
    ReachRow{"SysnativeIsTheRealSystem32", true, true, false, "C:\\Windows\\Sysnative\\x.dll", kNative, 0},
    ReachRow{"SysWOW64ByName", true, true, false, kWow, kWow, 0},
    ReachRow{"SwitchedOff", true, true, true, kNative, kNative, 0},
    ReachRow{"SwitchedOffSysnativeStillNative", true, true, true, "C:\\Windows\\Sysnative\\x.dll", kNative, 0},
    ReachRow{"X64Program", false, true, false, kNative, kNative, 0},
    ReachRow{"X64ProgramSysnativeIsNoFolder", false, true, false, "C:\\Windows\\Sysnative\\x.dll", nullptr,
             ERROR_PATH_NOT_FOUND},
    ReachRow{"Windows32Bit", true, false, false, kNative, kNative, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Wow64Fs, ASearchOfSystem32ListsSysWow64) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\Windows\\System32\\*.dll", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<std::string> names{d.cFileName};
    while (FindNextFileA(h, &d)) names.push_back(d.cFileName);
    FindClose(h);
    EXPECT_EQ((std::vector<std::string>{"wow.dll", "x.dll"}), names);
}

TEST_F(Wow64Fs, TheSystemFolderIsNamedSystem32AndReachedAsSysWow64) {
    char dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    EXPECT_EQ(std::string("C:\\Windows\\system32"), std::string(dir, n)) << "the name a 32-bit program is given";
    ASSERT_TRUE(CopyFileA(kNative, (std::string(dir) + "\\copy.dll").c_str(), FALSE));
    EXPECT_EQ("SysWOW64", m.files.ReadText("C:\\Windows\\SysWOW64\\copy.dll")) << "copied from and to SysWOW64";
    EXPECT_FALSE(m.files.Exists("C:\\Windows\\System32\\copy.dll"));
}

// The redirected folder is the System32 of the machine's Windows folder,
// however its drive letter is written; a Windows folder on another drive
// leaves drive C:'s folders of that name alone.
TEST_F(Wow64Fs, OnlyTheWindowsFoldersSystem32IsRedirected) {
    struct Row { const char* windows; const char* read; };
    for (const Row& r : {Row{"c:\\Windows", "SysWOW64"}, Row{"D:\\Windows", "System32"}}) {
        m.system.windowsDirectory = r.windows;
        char buf[16] = {};
        DWORD done = 0;
        HANDLE h = CreateFileA(kNative, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << r.windows;
        EXPECT_TRUE(ReadFile(h, buf, sizeof buf - 1, &done, nullptr));
        CloseHandle(h);
        EXPECT_EQ(std::string(r.read), std::string(buf, done)) << "Windows in " << r.windows;
    }
}

// Each switch-off hands back the state before it; reverting to it undoes
// that one call only, so pairs nest.
TEST_F(Wow64Fs, SwitchOffPairsNest) {
    const char* native = "C:\\Windows\\System32\\native.dll";
    EXPECT_FALSE(Found(native)) << "redirected at the start";
    PVOID outer = nullptr, inner = nullptr;
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&outer));
    EXPECT_TRUE(Found(native));
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&inner));
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(inner));
    EXPECT_TRUE(Found(native)) << "the inner revert must leave the outer switch-off in force";
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(outer));
    EXPECT_FALSE(Found(native)) << "the outer revert must turn redirection back on";
}

// The switch belongs to the thread that made it.
TEST_F(Wow64Fs, TheSwitchIsPerThread) {
    PVOID old = nullptr;
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
    bool otherSawNative = true;
    std::thread other([&] { otherSawNative = Found("C:\\Windows\\System32\\native.dll"); });
    other.join();
    EXPECT_FALSE(otherSawNative) << "another thread's calls are still redirected";
    EXPECT_TRUE(Found("C:\\Windows\\System32\\native.dll"));
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));

    std::thread switcher([&] {
        PVOID theirs = nullptr;
        (void)Wow64DisableWow64FsRedirection(&theirs);   // and never put back
    });
    switcher.join();
    EXPECT_FALSE(Found("C:\\Windows\\System32\\native.dll")) << "this thread's redirection is its own";
}

}  // namespace
