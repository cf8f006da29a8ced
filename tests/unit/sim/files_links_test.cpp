// Links on the simulated disk: junctions, mounted folders and symbolic
// links, what each call does with a link at the end of a path or on the
// way, what a handle says about what it holds, and sharing that keeps a
// held folder in its place.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

const std::string kMount = std::string("\\\\?\\") + sim::kVolumeGuid + "\\";

class Links : public SimTest {
protected:
    void SetUp() override {
        m.files.WriteText("C:\\target\\a.txt", "a");
        m.files.WriteText("C:\\target\\b.txt", "b");
        m.files.WriteText("C:\\top.txt", "t");
        m.files.MakeJunction("C:\\links\\junction", "C:\\target");
        m.files.MakeSymbolicLink("C:\\links\\dirlink", "\\\\?\\C:\\target", true);
        m.files.MakeSymbolicLink("C:\\links\\filelink.txt", "C:\\target\\a.txt", false);
        m.files.MakeJunction("C:\\links\\mounted", kMount);
        m.files.MakeJunction("C:\\links\\dangling", "C:\\nowhere");
    }
    template <typename Fn>
    std::pair<BOOL, DWORD> Try(Fn fn) {
        SetLastError(0xDEADBEEF);
        const BOOL ok = fn();
        return {ok, GetLastError()};
    }
    HANDLE Open(const char* path, DWORD access, DWORD share, DWORD flags) {
        return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    std::string FinalPath(HANDLE h, DWORD flags = 0) {
        char buf[MAX_PATH];
        const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, flags);
        return n && n < sizeof buf ? std::string(buf, n) : "failed " + std::to_string(GetLastError());
    }
    // Every file the target folder had is still there, unchanged.
    void ExpectTargetWhole(const std::string& row) {
        EXPECT_EQ("a", m.files.ReadText("C:\\target\\a.txt")) << row;
        EXPECT_EQ("b", m.files.ReadText("C:\\target\\b.txt")) << row;
        EXPECT_EQ("t", m.files.ReadText("C:\\top.txt")) << row;
    }
};

struct AttributeRow { const char* name; const char* path; DWORD attributes; };
class LinkAttributes : public Links, public ::testing::WithParamInterface<AttributeRow> {};

// GetFileAttributesA answers for the link itself; through a link, for what is there.
TEST_P(LinkAttributes, AreTheLinksOwnAtTheEnd) {
    const AttributeRow& r = GetParam();
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(r.attributes, GetFileAttributesA(r.path)) << r.path << ": last error " << GetLastError();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (r.attributes != INVALID_FILE_ATTRIBUTES) {
        ASSERT_TRUE(GetFileAttributesExA(r.path, GetFileExInfoStandard, &data)) << r.path;
        EXPECT_EQ(r.attributes, data.dwFileAttributes) << r.path;
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, LinkAttributes, ::testing::Values(
    AttributeRow{"Junction", "C:\\links\\junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"JunctionTrailingBackslash", "C:\\links\\JUNCTION\\", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"FolderSymbolicLink", "C:\\links\\dirlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"FileSymbolicLink", "C:\\links\\filelink.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"MountedFolder", "C:\\links\\mounted", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"DanglingJunction", "C:\\links\\dangling", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"ThroughJunction", "C:\\links\\junction\\a.txt", FILE_ATTRIBUTE_ARCHIVE},
    AttributeRow{"ThroughFolderSymbolicLink", "C:\\links\\dirlink\\b.txt", FILE_ATTRIBUTE_ARCHIVE},
    AttributeRow{"ThroughMountedFolder", "C:\\links\\mounted\\top.txt", FILE_ATTRIBUTE_ARCHIVE},
    AttributeRow{"DotAfterAMountedFolderIsTheFolder", "C:\\links\\mounted\\.",
                 FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    AttributeRow{"ThroughMountedFolderTwice", "C:\\links\\mounted\\links\\mounted\\target",
                 FILE_ATTRIBUTE_DIRECTORY},
    AttributeRow{"ThroughDanglingJunction", "C:\\links\\dangling\\a.txt", INVALID_FILE_ATTRIBUTES},
    AttributeRow{"ThroughFileLink", "C:\\links\\filelink.txt\\x", INVALID_FILE_ATTRIBUTES}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Links, SearchListsALinkAsAnEntryAndGoesThroughOne) {
    WIN32_FIND_DATAA d;
    std::vector<std::string> names;
    HANDLE h = FindFirstFileA("C:\\links\\*", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    do {
        const std::string name = d.cFileName;
        names.push_back(name);
        if (name == "junction" || name == "mounted" || name == "dangling") {
            EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), d.dwFileAttributes) << name;
            EXPECT_EQ(static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), d.dwReserved0) << name;
        } else if (name == "dirlink" || name == "filelink.txt") {
            EXPECT_NE(0u, d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) << name;
            EXPECT_EQ(static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), d.dwReserved0) << name;
            EXPECT_EQ(0u, d.nFileSizeLow) << name << ": a link holds nothing";
        } else {
            EXPECT_EQ(0u, d.dwReserved0) << name;
        }
    } while (FindNextFileA(h, &d));
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ((std::vector<std::string>{".", "..", "dangling", "dirlink", "filelink.txt", "junction", "mounted"}), names);

    // Through a folder link: the target's entries.
    for (const char* pattern : {"C:\\links\\junction\\*.*", "C:\\links\\dirlink\\*.txt"}) {
        names.clear();
        h = FindFirstFileA(pattern, &d);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << pattern;
        do names.push_back(d.cFileName);
        while (FindNextFileA(h, &d));
        FindClose(h);
        names.erase(std::remove(names.begin(), names.end(), "."), names.end());
        names.erase(std::remove(names.begin(), names.end(), ".."), names.end());
        EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), names) << pattern;
    }
    // Through a mounted folder: the volume's top.
    EXPECT_NE(INVALID_HANDLE_VALUE, h = FindFirstFileA("C:\\links\\mounted\\top.txt", &d));
    FindClose(h);
}

struct RemoveRow { const char* name; bool removeDirectory; const char* path; BOOL ok; DWORD error; };
class LinkRemoval : public Links, public ::testing::WithParamInterface<RemoveRow> {};

// DeleteFileA and RemoveDirectoryA take a link at the end itself: the link
// goes or stays, its target is never touched.
TEST_P(LinkRemoval, TakesTheLinkAndLeavesItsTarget) {
    const RemoveRow& r = GetParam();
    const auto [ok, error] = Try([&] { return r.removeDirectory ? RemoveDirectoryA(r.path) : DeleteFileA(r.path); });
    EXPECT_EQ(r.ok, ok) << r.path;
    if (!r.ok) {
        EXPECT_EQ(r.error, error) << r.path;
    }
    EXPECT_EQ(!r.ok, m.files.Exists(r.path)) << r.path;
    ExpectTargetWhole(r.name);
}
INSTANTIATE_TEST_SUITE_P(Rows, LinkRemoval, ::testing::Values(
    RemoveRow{"DeleteFileLink", false, "C:\\links\\filelink.txt", TRUE, 0},
    RemoveRow{"DeleteJunction", false, "C:\\links\\junction", FALSE, ERROR_ACCESS_DENIED},
    RemoveRow{"DeleteFolderSymbolicLink", false, "C:\\links\\dirlink", FALSE, ERROR_ACCESS_DENIED},
    RemoveRow{"RemoveJunctionToAFolderWithFiles", true, "C:\\links\\junction", TRUE, 0},
    RemoveRow{"RemoveFolderSymbolicLink", true, "C:\\links\\dirlink\\", TRUE, 0},
    RemoveRow{"RemoveMountedFolder", true, "C:\\links\\mounted", TRUE, 0},
    RemoveRow{"RemoveDanglingJunction", true, "C:\\links\\dangling", TRUE, 0},
    RemoveRow{"RemoveFileLink", true, "C:\\links\\filelink.txt", FALSE, ERROR_DIRECTORY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Links, ThroughALinkTheCallsReachTheTarget) {
    EXPECT_TRUE(DeleteFileA("C:\\links\\junction\\a.txt")) << GetLastError();
    EXPECT_FALSE(m.files.Exists("C:\\target\\a.txt"));
    EXPECT_EQ("b", m.files.ReadText("C:\\links\\dirlink\\b.txt")) << "the helpers go through links too";
    EXPECT_EQ(std::vector<std::string>{"b.txt"}, m.files.List("C:\\links\\junction"));
    EXPECT_TRUE(CreateDirectoryA("C:\\links\\mounted\\made", nullptr));
    EXPECT_TRUE(m.files.IsFolder("C:\\made"));
    auto [ok, error] = Try([] { return CreateDirectoryA("C:\\links\\junction", nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
}

TEST_F(Links, LinkLoopsEndAfterSixtyThreeLinks) {
    m.files.MakeJunction("C:\\loop\\a", "C:\\loop\\b");
    m.files.MakeJunction("C:\\loop\\b", "C:\\loop\\a");
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\loop\\a\\x"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME), GetLastError());
    EXPECT_TRUE(RemoveDirectoryA("C:\\loop\\a")) << "the link itself is still removable";
}

struct OpenRow { const char* name; const char* path; DWORD flags; DWORD attributes; const char* finalPath; };
class LinkOpen : public Links, public ::testing::WithParamInterface<OpenRow> {};

// CreateFileA goes through a link unless FILE_FLAG_OPEN_REPARSE_POINT asks
// for the link itself; the handle says which it holds.
TEST_P(LinkOpen, HandleSaysWhatItHolds) {
    const OpenRow& r = GetParam();
    HANDLE h = Open(r.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, r.flags);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << r.path << ": error " << GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(r.attributes, info.dwFileAttributes) << r.path;
    EXPECT_EQ(sim::kVolumeSerial, info.dwVolumeSerialNumber);
    EXPECT_EQ(r.finalPath, FinalPath(h)) << r.path;
    EXPECT_TRUE(CloseHandle(h));
}
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD kLinkFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kDirLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
INSTANTIATE_TEST_SUITE_P(Rows, LinkOpen, ::testing::Values(
    OpenRow{"Folder", "c:\\TARGET", kFolderFlags, kDir, "\\\\?\\C:\\target"},
    OpenRow{"FolderAsLink", "C:\\target\\", kLinkFlags, kDir, "\\\\?\\C:\\target"},
    OpenRow{"DriveTop", "C:\\", kLinkFlags, kDir | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "\\\\?\\C:\\"},
    OpenRow{"JunctionFollowed", "C:\\links\\junction", kFolderFlags, kDir, "\\\\?\\C:\\target"},
    OpenRow{"JunctionItself", "C:\\links\\junction", kLinkFlags, kDirLink, "\\\\?\\C:\\links\\junction"},
    OpenRow{"FolderLinkFollowed", "C:\\links\\dirlink", kFolderFlags, kDir, "\\\\?\\C:\\target"},
    OpenRow{"FolderLinkItself", "C:\\links\\dirlink", kLinkFlags, kDirLink, "\\\\?\\C:\\links\\dirlink"},
    OpenRow{"MountedFolderFollowed", "C:\\links\\mounted", kFolderFlags,
            kDir | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "\\\\?\\C:\\"},
    OpenRow{"MountedFolderItself", "C:\\links\\mounted", kLinkFlags, kDirLink, "\\\\?\\C:\\links\\mounted"},
    OpenRow{"ThroughJunctionAsLink", "C:\\links\\junction\\a.txt", FILE_FLAG_OPEN_REPARSE_POINT,
            FILE_ATTRIBUTE_ARCHIVE, "\\\\?\\C:\\target\\a.txt"},
    OpenRow{"FileLinkFollowed", "C:\\links\\filelink.txt", 0, FILE_ATTRIBUTE_ARCHIVE, "\\\\?\\C:\\target\\a.txt"},
    OpenRow{"FileLinkItself", "C:\\links\\filelink.txt", FILE_FLAG_OPEN_REPARSE_POINT,
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, "\\\\?\\C:\\links\\filelink.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Links, OpeningAFolderLinkNeedsBackupSemanticsAndADanglingOneFindsNothing) {
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("C:\\links\\junction", GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("C:\\links\\dangling", GENERIC_READ, FILE_SHARE_READ, kFolderFlags));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    HANDLE h = Open("C:\\links\\dangling", GENERIC_READ, FILE_SHARE_READ, kLinkFlags);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

TEST_F(Links, FinalPathFormsAndBufferSizes) {
    HANDLE h = Open("C:\\links\\junction\\a.txt", GENERIC_READ, FILE_SHARE_READ, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ("\\\\?\\C:\\target\\a.txt", FinalPath(h, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
    EXPECT_EQ("\\\\?\\C:\\target\\a.txt", FinalPath(h, FILE_NAME_OPENED));
    EXPECT_EQ(kMount + "target\\a.txt", FinalPath(h, VOLUME_NAME_GUID));
    EXPECT_EQ(std::string("\\Device\\") + sim::kVolumeDevice + "\\target\\a.txt", FinalPath(h, VOLUME_NAME_NT));
    EXPECT_EQ("\\target\\a.txt", FinalPath(h, VOLUME_NAME_NONE));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0u, GetFinalPathNameByHandleA(h, nullptr, 0, VOLUME_NAME_GUID | VOLUME_NAME_NT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    char small[8] = "garbage";
    EXPECT_EQ(20u, GetFinalPathNameByHandleA(h, small, sizeof small, 0)) << "the size it needs, with the zero";
    EXPECT_EQ(std::string("garbage"), small) << "a buffer too small is left alone";
    char exact[20];
    EXPECT_EQ(19u, GetFinalPathNameByHandleA(h, exact, sizeof exact, 0));
    EXPECT_TRUE(CloseHandle(h));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0u, GetFinalPathNameByHandleA(h, exact, sizeof exact, 0)) << "a closed handle";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"GetFinalPathNameByHandleA"}), TakeMisusedCalls());
}

// The redirector of a 32-bit program moves the path it names, not a link's target.
TEST_F(Links, RedirectedPathNamesTheRedirectedFolderAndLinkTargetsAreNotRedirected) {
    m.system.process32Bit = true;
    m.files.WriteText("C:\\Windows\\System32\\Kestra\\a.dll", "64");
    m.files.WriteText("C:\\Windows\\SysWOW64\\Kestra\\a.dll", "32");
    m.files.MakeJunction("C:\\links\\sys", "C:\\Windows\\System32\\Kestra");
    HANDLE h = Open("C:\\Windows\\System32\\Kestra", GENERIC_READ, FILE_SHARE_READ, kLinkFlags);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ("\\\\?\\C:\\Windows\\SysWOW64\\Kestra", FinalPath(h));
    CloseHandle(h);
    h = Open("C:\\links\\sys", GENERIC_READ, FILE_SHARE_READ, kFolderFlags);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ("\\\\?\\C:\\Windows\\System32\\Kestra", FinalPath(h));
    CloseHandle(h);
}

// A held folder without delete sharing can be neither removed nor moved,
// so nothing takes its place; a handle without data access holds nothing.
TEST_F(Links, HeldFolderStaysWhereItIs) {
    m.files.MakeFolder("C:\\held\\empty");
    HANDLE h = Open("C:\\held\\empty", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, kLinkFlags);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    auto [ok, error] = Try([] { return RemoveDirectoryA("C:\\held\\empty"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
    EXPECT_FALSE(m.files.Move("C:\\held\\empty", "C:\\held\\moved"));
    EXPECT_TRUE(m.files.IsFolder("C:\\held\\empty"));
    EXPECT_TRUE(m.files.Move("C:\\held", "C:\\elsewhere")) << "its parent is not held";
    EXPECT_EQ("\\\\?\\C:\\elsewhere\\empty", FinalPath(h)) << "the handle follows what it holds";
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(m.files.Move("C:\\elsewhere\\empty", "C:\\elsewhere\\moved"));

    h = Open("C:\\elsewhere\\moved", FILE_READ_ATTRIBUTES, 0, kLinkFlags);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(RemoveDirectoryA("C:\\elsewhere\\moved")) << "no data access, no part in sharing: " << GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), info.dwFileAttributes) << "as it was when opened";
    EXPECT_EQ(0u, info.nNumberOfLinks) << "gone";
    m.files.MakeFolder("C:\\elsewhere\\moved");
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(0u, info.nNumberOfLinks) << "a new folder of that name is another folder";
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Links, ATestCanSwapAFolderForAJunctionBetweenTwoCalls) {
    m.files.WriteText("C:\\work\\logs\\x.log", "x");
    m.files.BeforeCall("GetFileAttributesA", 2, [](sim::FilesState& f) {
        ASSERT_TRUE(f.Move("C:\\work\\logs", "C:\\work\\old"));
        f.MakeJunction("C:\\work\\logs", "C:\\target");
    });
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\work\\logs"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), GetFileAttributesA("C:\\work\\logs"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), GetFileAttributesA("C:\\work\\logs"))
        << "once only";
    EXPECT_EQ("x", m.files.ReadText("C:\\work\\old\\x.log"));
}

TEST_F(Links, VolumePathIsTheMountedFolderBelowIt) {
    char buffer[MAX_PATH];
    struct Row { const char* path; const char* answer; };
    for (const Row& r : {Row{"C:\\links\\mounted\\target\\a.txt", "C:\\links\\mounted\\"},
                         Row{"C:\\links\\mounted", "C:\\links\\mounted\\"},
                         Row{"\\\\?\\C:\\links\\mounted\\x", "\\\\?\\C:\\links\\mounted\\"},
                         Row{"C:\\links\\mounted\\links\\mounted\\x", "C:\\links\\mounted\\links\\mounted\\"},
                         // A junction to a folder, or to the drive by its letter, is no mounted folder.
                         Row{"C:\\links\\junction\\a.txt", "C:\\"}, Row{"C:\\links\\dirlink", "C:\\"}}) {
        ASSERT_TRUE(GetVolumePathNameA(r.path, buffer, sizeof buffer)) << r.path;
        EXPECT_EQ(std::string(r.answer), buffer) << r.path;
    }
    m.files.MakeJunction("C:\\links\\drive", "C:\\");
    ASSERT_TRUE(GetVolumePathNameA("C:\\links\\drive", buffer, sizeof buffer));
    EXPECT_EQ(std::string("C:\\"), buffer);
    // The volume's GUID in capitals names the same volume; a symbolic link
    // to the volume is a link, not a mounted folder.
    std::string upper = kMount;
    for (size_t i = upper.find('{'); i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    m.files.MakeJunction("C:\\links\\upper", upper);
    m.files.MakeSymbolicLink("C:\\links\\volumelink", kMount, true);
    for (const Row& r : {Row{"C:\\links\\upper\\x", "C:\\links\\upper\\"},
                         Row{"C:\\links\\volumelink\\x", "C:\\"}}) {
        ASSERT_TRUE(GetVolumePathNameA(r.path, buffer, sizeof buffer)) << r.path;
        EXPECT_EQ(std::string(r.answer), buffer) << r.path;
    }
}

TEST_F(Links, JsonRoundTripKeepsLinks) {
    m.files.SetReadOnly("C:\\links\\filelink.txt");
    const std::string saved = m.SaveJson();
    sim::Machine other;
    other.LoadJson(saved);
    EXPECT_EQ(m.files.List("C:\\links"), other.files.List("C:\\links"));
    for (const char* path : {"C:\\links\\junction", "C:\\links\\dirlink", "C:\\links\\filelink.txt",
                             "C:\\links\\mounted", "C:\\links\\dangling"})
        EXPECT_EQ(m.files.Attributes(path), other.files.Attributes(path)) << path;
    EXPECT_EQ("a", other.files.ReadText("C:\\links\\filelink.txt"));
    EXPECT_EQ("b", other.files.ReadText("C:\\links\\mounted\\target\\b.txt"));
    const auto filesOf = [](const std::string& doc) { return nlohmann::ordered_json::parse(doc)["files"].dump(); };
    EXPECT_EQ(filesOf(saved), filesOf(other.SaveJson()));

    sim::Machine described;
    described.LoadJson(R"({"files": {"entries": [
        {"path": "C:\\ProgramData\\Orvanta", "folder": true, "link": "junction", "target": "C:\\Users\\u"},
        {"path": "C:\\Users\\u\\f.txt", "text": "f"},
        {"path": "C:\\l.txt", "link": "symlink", "target": "C:\\Users\\u\\f.txt"}]}})");
    EXPECT_EQ("f", described.files.ReadText("C:\\ProgramData\\Orvanta\\f.txt"));
    EXPECT_EQ("f", described.files.ReadText("C:\\l.txt"));
    EXPECT_NE(0u, described.files.Attributes("C:\\ProgramData\\Orvanta") & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_THROW(described.LoadJson(R"({"files": {"entries": [{"path": "C:\\x", "link": "hard", "target": "C:\\"}]}})"),
                 std::runtime_error);
}

}  // namespace
