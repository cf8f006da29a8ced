// The simulated disk's calls that change or read files: deletion, folders,
// attributes, copying, opening and reading, path forms, and the JSON form.
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "sim_test.h"

namespace {

class Files : public SimTest {
protected:
    void SetUp() override {
        m.files.WriteText("C:\\data\\file.txt", "hello");
        m.files.WriteText("C:\\data\\ro.txt", "ro");
        m.files.SetReadOnly("C:\\data\\ro.txt");
        m.files.WriteText("C:\\data\\busy.dll", "dll");
        m.files.SetInUse("C:\\data\\busy.dll");
        m.files.MakeFolder("C:\\data\\empty");
        m.files.WriteText("C:\\data\\full\\inner.txt", "i");
    }
    // Result and last error of one call, set to garbage first.
    template <typename Fn>
    std::pair<BOOL, DWORD> Try(Fn fn) {
        SetLastError(0xDEADBEEF);
        const BOOL ok = fn();
        return {ok, GetLastError()};
    }
};

struct OpRow { const char* name; const char* path; BOOL ok; DWORD error; };

class DeleteFileRows : public Files, public ::testing::WithParamInterface<OpRow> {};
TEST_P(DeleteFileRows, AnswerAsDocumented) {
    const OpRow& r = GetParam();
    const auto exists = [&] { return GetFileAttributesA(r.path) != INVALID_FILE_ATTRIBUTES; };
    const bool existed = exists();
    const auto [ok, error] = Try([&] { return DeleteFileA(r.path); });
    EXPECT_EQ(r.ok, ok) << r.path;
    if (!r.ok) {
        EXPECT_EQ(r.error, error) << r.path;
    }
    EXPECT_EQ(existed && !r.ok, exists()) << r.path << " exists afterwards";
}
INSTANTIATE_TEST_SUITE_P(Rows, DeleteFileRows, ::testing::Values(
    OpRow{"File", "C:\\data\\file.txt", TRUE, 0},
    OpRow{"FileOtherCaseForwardSlashes", "c:/DATA/FILE.TXT", TRUE, 0},
    OpRow{"Folder", "C:\\data\\empty", FALSE, ERROR_ACCESS_DENIED},
    OpRow{"DotEntryIsTheFolder", "C:\\data\\empty\\.", FALSE, ERROR_ACCESS_DENIED},
    OpRow{"DotDotEntryIsTheParent", "C:\\data\\empty\\..", FALSE, ERROR_ACCESS_DENIED},
    OpRow{"ReadOnly", "C:\\data\\ro.txt", FALSE, ERROR_ACCESS_DENIED},
    OpRow{"InUse", "C:\\data\\busy.dll", FALSE, ERROR_SHARING_VIOLATION},
    OpRow{"Missing", "C:\\data\\none.txt", FALSE, ERROR_FILE_NOT_FOUND},
    OpRow{"MissingFolder", "C:\\none\\file.txt", FALSE, ERROR_PATH_NOT_FOUND},
    OpRow{"Wildcard", "C:\\data\\*.txt", FALSE, ERROR_INVALID_NAME},
    OpRow{"TrailingBackslash", "C:\\data\\file.txt\\", FALSE, ERROR_INVALID_NAME},
    OpRow{"Empty", "", FALSE, ERROR_PATH_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

class RemoveDirectoryRows : public Files, public ::testing::WithParamInterface<OpRow> {};
TEST_P(RemoveDirectoryRows, AnswerAsDocumented) {
    const OpRow& r = GetParam();
    const bool existed = m.files.Exists(r.path);
    const auto [ok, error] = Try([&] { return RemoveDirectoryA(r.path); });
    EXPECT_EQ(r.ok, ok) << r.path;
    if (!r.ok) {
        EXPECT_EQ(r.error, error) << r.path;
    }
    EXPECT_EQ(existed && !r.ok, m.files.Exists(r.path)) << r.path << " exists afterwards";
}
INSTANTIATE_TEST_SUITE_P(Rows, RemoveDirectoryRows, ::testing::Values(
    OpRow{"Empty", "C:\\data\\empty", TRUE, 0},
    OpRow{"EmptyWithTrailingBackslash", "C:\\DATA\\Empty\\", TRUE, 0},
    OpRow{"NotEmpty", "C:\\data\\full", FALSE, ERROR_DIR_NOT_EMPTY},
    OpRow{"File", "C:\\data\\file.txt", FALSE, ERROR_DIRECTORY},
    OpRow{"Missing", "C:\\data\\none", FALSE, ERROR_FILE_NOT_FOUND},
    OpRow{"DriveRoot", "C:\\", FALSE, ERROR_ACCESS_DENIED},
    OpRow{"CurrentFolder", "C:\\Windows\\System32", FALSE, ERROR_SHARING_VIOLATION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, ReadOnlyEmptyFolderAndCurrentFolderAreRefused) {
    m.files.SetReadOnly("C:\\data\\empty");
    auto [ok, error] = Try([] { return RemoveDirectoryA("C:\\data\\empty"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    m.files.MakeFolder("C:\\here");
    m.files.currentDirectory = "C:\\here";
    std::tie(ok, error) = Try([] { return RemoveDirectoryA("C:\\here"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
}

TEST_F(Files, CreateDirectory) {
    EXPECT_TRUE(CreateDirectoryA("C:\\data\\New", nullptr));
    EXPECT_TRUE(m.files.IsFolder("C:\\DATA\\new"));
    EXPECT_EQ(std::vector<std::string>({"busy.dll", "empty", "file.txt", "full", "New", "ro.txt"}),
              m.files.List("C:\\data")) << "the name keeps its case and sorts without it";
    auto [ok, error] = Try([] { return CreateDirectoryA("C:\\data\\new", nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
    std::tie(ok, error) = Try([] { return CreateDirectoryA("C:\\data\\file.txt", nullptr); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
    std::tie(ok, error) = Try([] { return CreateDirectoryA("C:\\no\\new", nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);
}

TEST_F(Files, AttributesAsTheCallsReportThem) {
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\data\\file.txt"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), GetFileAttributesA("c:\\data\\RO.txt"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\data\\empty\\"));
    EXPECT_TRUE(SetFileAttributesA("C:\\data\\file.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), GetFileAttributesA("C:\\data\\file.txt"));
    EXPECT_TRUE(SetFileAttributesA("C:\\data\\file.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), GetFileAttributesA("C:\\data\\file.txt"));
    EXPECT_TRUE(SetFileAttributesA("C:\\data\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("C:\\data\\ro.txt")) << "no longer read-only";
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\data\\none"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\data\\file.txt\\"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());

    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExA("C:\\data\\file.txt", GetFileExInfoStandard, &info));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), info.dwFileAttributes);
    EXPECT_EQ(5u, info.nFileSizeLow);
    EXPECT_EQ(0u, info.nFileSizeHigh);
    // Every field is the call's: what the record held before does not show.
    WIN32_FILE_ATTRIBUTE_DATA other;
    std::memset(&other, 0xA5, sizeof other);
    ASSERT_TRUE(GetFileAttributesExA("C:\\data\\file.txt", GetFileExInfoStandard, &other));
    EXPECT_EQ(0, std::memcmp(&info, &other, sizeof info));
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(GetFileAttributesExA("C:\\data\\file.txt", GetFileExMaxInfoLevel, &info));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(Files, PathForms) {
    struct Row { const char* path; DWORD attributes; DWORD error; };
    m.files.currentDirectory = "C:\\data";
    for (const Row& r : {Row{"C:\\data\\full\\..\\file.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"C:\\data\\.\\file.txt.", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"C:\\data\\file.txt  ", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"C:\\..\\..\\data\\file.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"\\\\?\\C:\\data\\file.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"\\\\?\\C:\\data\\.\\file.txt", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
                         Row{"file.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"full\\inner.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"\\data\\file.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"C:file.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
                         Row{"C:", FILE_ATTRIBUTE_DIRECTORY, 0},
                         // No volume name before the separator: nothing of drive C: (the error is the system's own).
                         Row{"\\\\?\\\\data\\file.txt", INVALID_FILE_ATTRIBUTES, 0},
                         Row{"\\\\.\\C:x\\data\\file.txt", INVALID_FILE_ATTRIBUTES, 0},
                         Row{"Z:\\data\\file.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
                         Row{"\\\\server\\share\\file.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
                         Row{"\\\\.\\C:", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
                         Row{"C:\\data\\a|b", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
                         Row{"C:\\data\\file.txt\\more", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND}}) {
        SetLastError(0xDEADBEEF);
        const DWORD a = GetFileAttributesA(r.path);
        EXPECT_EQ(r.attributes, a) << r.path;
        if (r.error) {
            EXPECT_EQ(r.error, GetLastError()) << r.path;
        }
    }
    // A volume's name is the whole of it: one more character names no volume.
    const std::string volume = std::string("\\\\.\\") + sim::kVolumeGuid;
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA((volume + "\\data\\file.txt").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((volume + "x\\data\\file.txt").c_str()));
    const std::string longPath = "C:\\data\\" + std::string(MAX_PATH, 'x');
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(longPath.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
}

TEST_F(Files, FullPathNamesWithoutLookingAtTheDisk) {
    m.files.currentDirectory = "C:\\Windows\\system32";
    struct Row { const char* in; const char* out; };
    for (const Row& r : {Row{"C:\\a\\..\\b\\.\\c", "C:\\b\\c"}, Row{"c:/x/y/", "c:\\x\\y\\"},
                         Row{"C:\\Windows\\..", "C:\\"}, Row{"C:\\..\\..", "C:\\"}, Row{"\\", "C:\\"},
                         Row{"C:", "C:\\Windows\\system32"}, Row{"drivers", "C:\\Windows\\system32\\drivers"},
                         Row{"..\\inf", "C:\\Windows\\inf"}, Row{"D:\\x\\..", "D:\\"}, Row{"D:x", "D:\\x"},
                         Row{"\\\\srv\\share\\a\\..\\..", "\\\\srv\\share\\"}, Row{"C:\\name. ", "C:\\name"}}) {
        char buf[MAX_PATH];
        LPSTR part = nullptr;
        const DWORD n = GetFullPathNameA(r.in, sizeof buf, buf, &part);
        EXPECT_EQ(std::string(r.out), std::string(buf, n)) << r.in;
    }
    char small[4];
    EXPECT_EQ(15u, GetFullPathNameA("C:\\Windows\\inf", sizeof small, small, nullptr)) << "the size it needs, with the zero";
    EXPECT_EQ(0u, GetFullPathNameA("", sizeof small, small, nullptr)) << "no name is no path";
}

TEST_F(Files, CreateWriteReadAndSize) {
    HANDLE h = CreateFileA("C:\\data\\Made.BIN", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(0u, GetLastError()) << "a new file";
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "abcdef", 6, &done, nullptr));
    EXPECT_EQ(6u, done);
    char buf[16];
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &done, nullptr)) << "opened for writing only";
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    ASSERT_EQ(1u, m.Leaks().size());
    EXPECT_NE(std::string::npos, m.Leaks()[0].find("file handle")) << m.Leaks()[0];
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ("abcdef", m.files.ReadText("c:\\data\\made.bin"));
    EXPECT_EQ("Made.BIN", m.files.List("C:\\data")[4]);

    h = CreateFileA("C:\\data\\made.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD high = 7;
    EXPECT_EQ(6u, GetFileSize(h, &high));
    EXPECT_EQ(0u, high);
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(6, size.QuadPart);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(GetFileSizeEx(h, nullptr)) << "no record to write the size to";
    EXPECT_EQ(998u /* ERROR_NOACCESS */, GetLastError());
    EXPECT_TRUE(ReadFile(h, buf, 4, &done, nullptr));
    EXPECT_EQ(4u, done);
    EXPECT_EQ("abcd", std::string(buf, done));
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ("ef", std::string(buf, done));
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr)) << "the end is a read of nothing";
    EXPECT_EQ(0u, done);
    EXPECT_TRUE(CloseHandle(h));

    h = CreateFileA("C:\\data\\made.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "replacing sets this code on success";
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ("", m.files.ReadText("C:\\data\\made.bin")) << "replaced by an empty file";
}

struct RefusedOpenRow { const char* name; const char* path; DWORD access; DWORD disposition; DWORD error; };
class OpenRefusals : public Files, public ::testing::WithParamInterface<RefusedOpenRow> {};
TEST_P(OpenRefusals, AnswerAsDocumented) {
    const RefusedOpenRow& r = GetParam();
    SetLastError(0xDEADBEEF);
    HANDLE h = CreateFileA(r.path, r.access, FILE_SHARE_READ, nullptr, r.disposition, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h) << r.path;
    EXPECT_EQ(r.error, GetLastError()) << r.path;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}
INSTANTIATE_TEST_SUITE_P(Rows, OpenRefusals, ::testing::Values(
    RefusedOpenRow{"Missing", "C:\\data\\none", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
    RefusedOpenRow{"MissingFolder", "C:\\none\\x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    RefusedOpenRow{"CreateInMissingFolder", "C:\\none\\x", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
    RefusedOpenRow{"Folder", "C:\\data\\empty", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    RefusedOpenRow{"WriteReadOnly", "C:\\data\\ro.txt", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    RefusedOpenRow{"ReplaceReadOnly", "C:\\data\\ro.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
    RefusedOpenRow{"WriteInUse", "C:\\data\\busy.dll", GENERIC_WRITE, OPEN_EXISTING, ERROR_SHARING_VIOLATION},
    RefusedOpenRow{"CreateNewExisting", "C:\\data\\file.txt", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
    RefusedOpenRow{"BadDisposition", "C:\\data\\file.txt", GENERIC_READ, 9, ERROR_INVALID_PARAMETER},
    RefusedOpenRow{"Wildcard", "C:\\data\\*.txt", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, AReadOnlyFileOpensForDeleteAccessButStays) {
    HANDLE h = CreateFileA("C:\\data\\ro.txt", DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(DeleteFileA("C:\\data\\ro.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST_F(Files, InUseFileCanBeRead) {
    HANDLE h = CreateFileA("C:\\data\\busy.dll", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << "error " << GetLastError();
    CloseHandle(h);
}

TEST_F(Files, OwnHandlesShareAsTheyAllow) {
    HANDLE h = CreateFileA("C:\\data\\file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(DeleteFileA("C:\\data\\file.txt")) << "open without FILE_SHARE_DELETE";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    HANDLE w = CreateFileA("C:\\data\\file.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, w) << "the first handle does not share writing";
    HANDLE r = CreateFileA("C:\\data\\file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, r) << "both share reading";
    CloseHandle(r);
    CloseHandle(h);
    EXPECT_TRUE(DeleteFileA("C:\\data\\file.txt")) << "error " << GetLastError();
}

// Share modes are compared only between opens that hold data or delete
// access; an open for no access or for attributes only neither blocks nor
// is blocked. CopyFileA reads its source sharing reading and writing.
struct ShareRow {
    const char* name;
    DWORD heldAccess, heldShare;   // the handle already open on C:\data\file.txt
    DWORD access, share;           // the later open; access 0xFFFFFFFF: CopyFileA of the file
    DWORD error;
};
class ShareRows : public Files, public ::testing::WithParamInterface<ShareRow> {};
TEST_P(ShareRows, AnswerAsDocumented) {
    const ShareRow& r = GetParam();
    HANDLE held = CreateFileA("C:\\data\\file.txt", r.heldAccess, r.heldShare, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held) << r.name << ": error " << GetLastError();
    BOOL ok;
    DWORD error;
    if (r.access == 0xFFFFFFFF) {
        std::tie(ok, error) = Try([&] { return CopyFileA("C:\\data\\file.txt", "C:\\data\\copy.txt", FALSE); });
        if (ok) {
            EXPECT_EQ("hello", m.files.ReadText("C:\\data\\copy.txt")) << r.name;
        }
    } else {
        SetLastError(0xDEADBEEF);
        HANDLE h = CreateFileA("C:\\data\\file.txt", r.access, r.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ok = h != INVALID_HANDLE_VALUE;
        error = ok ? 0 : GetLastError();
        if (ok) CloseHandle(h);
    }
    EXPECT_EQ(r.error == 0, ok != FALSE) << r.name << ": error " << error;
    if (r.error) {
        EXPECT_EQ(r.error, error) << r.name;
    }
    CloseHandle(held);
}
INSTANTIATE_TEST_SUITE_P(Rows, ShareRows, ::testing::Values(
    ShareRow{"ReaderBlocksReader", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
    ShareRow{"NoAccessBlocksNothing", 0, 0, GENERIC_READ | GENERIC_WRITE, 0, 0},
    ShareRow{"AttributesBlockNothing", FILE_READ_ATTRIBUTES, 0, GENERIC_WRITE | DELETE, 0, 0},
    ShareRow{"NoAccessPassesAReader", GENERIC_READ, 0, 0, 0, 0},
    ShareRow{"AttributesPassAWriter", GENERIC_WRITE, 0, FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, 0},
    ShareRow{"DeleteAccessTakesPart", DELETE, 0, GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
    ShareRow{"CopyOfAFileOpenForWritingSharingReads", GENERIC_WRITE, FILE_SHARE_READ, 0xFFFFFFFF, 0, 0},
    ShareRow{"CopyOfAFileOpenSharingNothing", GENERIC_WRITE, 0, 0xFFFFFFFF, 0, ERROR_SHARING_VIOLATION},
    ShareRow{"CopyOfAFileReadSharingOnlyWrites", GENERIC_READ, FILE_SHARE_WRITE, 0xFFFFFFFF, 0,
             ERROR_SHARING_VIOLATION}),
    [](const auto& info) { return std::string(info.param.name); });

struct CopyRow { const char* name; const char* from; const char* to; BOOL failIfExists; DWORD error; };
class CopyRows : public Files, public ::testing::WithParamInterface<CopyRow> {};
TEST_P(CopyRows, AnswerAsDocumented) {
    const CopyRow& r = GetParam();
    m.files.WriteText("C:\\dest\\old.dll", "old");
    m.files.WriteText("C:\\dest\\ro.dll", "old");
    m.files.SetReadOnly("C:\\dest\\ro.dll");
    m.files.WriteText("C:\\dest\\hidden.dll", "old");
    ASSERT_TRUE(SetFileAttributesA("C:\\dest\\hidden.dll", FILE_ATTRIBUTE_HIDDEN));
    m.files.WriteText("C:\\dest\\busy.dll", "old");
    m.files.SetInUse("C:\\dest\\busy.dll");
    const std::string before = m.files.ReadText(r.to);
    const auto [ok, error] = Try([&] { return CopyFileA(r.from, r.to, r.failIfExists); });
    EXPECT_EQ(r.error == 0, ok != FALSE) << r.from << " -> " << r.to;
    if (r.error) {
        EXPECT_EQ(r.error, error);
        EXPECT_EQ(before, m.files.ReadText(r.to)) << "destination untouched";
    } else {
        EXPECT_EQ(m.files.ReadText(r.from), m.files.ReadText(r.to));
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, CopyRows, ::testing::Values(
    CopyRow{"New", "C:\\data\\file.txt", "C:\\dest\\new.dll", TRUE, 0},
    CopyRow{"ReplaceWhenAllowed", "C:\\data\\file.txt", "C:\\DEST\\OLD.dll", FALSE, 0},
    CopyRow{"ExistingWhenRefused", "C:\\data\\file.txt", "C:\\dest\\old.dll", TRUE, ERROR_FILE_EXISTS},
    CopyRow{"ReadOnlyDestination", "C:\\data\\file.txt", "C:\\dest\\ro.dll", FALSE, ERROR_ACCESS_DENIED},
    CopyRow{"HiddenDestination", "C:\\data\\file.txt", "C:\\dest\\hidden.dll", FALSE, ERROR_ACCESS_DENIED},
    CopyRow{"InUseDestination", "C:\\data\\file.txt", "C:\\dest\\busy.dll", FALSE, ERROR_SHARING_VIOLATION},
    CopyRow{"FolderDestination", "C:\\data\\file.txt", "C:\\data\\empty", FALSE, ERROR_ACCESS_DENIED},
    CopyRow{"MissingSource", "C:\\data\\none", "C:\\dest\\x.dll", FALSE, ERROR_FILE_NOT_FOUND},
    CopyRow{"FolderSource", "C:\\data\\full", "C:\\dest\\x.dll", FALSE, ERROR_ACCESS_DENIED},
    CopyRow{"MissingDestinationFolder", "C:\\data\\file.txt", "C:\\nowhere\\x.dll", FALSE, ERROR_PATH_NOT_FOUND},
    CopyRow{"OntoItself", "C:\\data\\file.txt", "c:\\data\\FILE.txt", FALSE, ERROR_SHARING_VIOLATION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, CopyKeepsTheDestinationNameAndTakesTheSourceAttributes) {
    m.files.WriteText("C:\\dest\\Zeph.DLL", "old");
    ASSERT_TRUE(CopyFileA("C:\\data\\ro.txt", "C:\\dest\\zeph.dll", FALSE));
    EXPECT_EQ(std::vector<std::string>{"Zeph.DLL"}, m.files.List("C:\\dest"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), m.files.Attributes("C:\\dest\\zeph.dll"));
}

TEST_F(Files, FaultedCallsChangeNothing) {
    m.Fail("DeleteFileA", ERROR_NOT_READY);
    m.Fail("CopyFileA", ERROR_NOT_READY);
    m.Fail("CreateFileA", ERROR_NOT_READY);
    EXPECT_FALSE(DeleteFileA("C:\\data\\file.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), GetLastError());
    EXPECT_TRUE(m.files.Exists("C:\\data\\file.txt"));
    EXPECT_FALSE(CopyFileA("C:\\data\\file.txt", "C:\\data\\copy.txt", FALSE));
    EXPECT_FALSE(m.files.Exists("C:\\data\\copy.txt"));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("C:\\data\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_FALSE(m.files.Exists("C:\\data\\new.txt"));
    ASSERT_EQ(1u, m.CountCalls("DeleteFileA"));
    EXPECT_EQ("DeleteFileA(\"C:\\data\\file.txt\") = FALSE", m.Calls("DeleteFileA")[0]->Text());
}

TEST_F(Files, FaultedReadAndCloseStillAccountTheHandle) {
    HANDLE h = CreateFileA("C:\\data\\file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    m.Fail("ReadFile", ERROR_NOT_READY);
    char buf[8];
    DWORD done = 99;
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(0u, done);
    m.Fail("CloseHandle", ERROR_NOT_READY);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_TRUE(m.Leaks().empty());
}

TEST_F(Files, AFaultedWriteWritesNothing) {
    HANDLE h = CreateFileA("C:\\data\\file.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    m.Fail("WriteFile", ERROR_NOT_READY);
    DWORD done = 99;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(WriteFile(h, "XY", 2, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), GetLastError());
    EXPECT_EQ(0u, done);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ("hello", m.files.ReadText("C:\\data\\file.txt"));
}

TEST_F(Files, AFolderHandleNeitherReadsNorWrites) {
    HANDLE h = CreateFileA("C:\\data\\empty", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    char buf[4] = {};
    DWORD done = 99;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(WriteFile(h, "XY", 2, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), GetLastError());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(m.files.IsFolder("C:\\data\\empty"));
}

TEST_F(Files, AskingAboutAClosedFileHandleIsAMisuseOfThatCall) {
    HANDLE h = CreateFileA("C:\\data\\file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(CloseHandle(h));
    BY_HANDLE_FILE_INFORMATION info{};
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"GetFileInformationByHandle"}), TakeMisusedCalls());
}

TEST_F(Files, JsonRoundTripKeepsTreeContentsAndAttributes) {
    m.files.WriteBytes("C:\\data\\bin.dat", {0x00, 0xFF, 0x0A, 0x41});
    m.files.WriteText("C:\\data\\Empty.txt", "");
    const std::string saved = m.SaveJson();
    sim::Machine other;
    other.LoadJson(saved);
    EXPECT_EQ(m.files.List("C:\\data"), other.files.List("C:\\data"));
    EXPECT_EQ(m.files.ReadBytes("C:\\data\\bin.dat"), other.files.ReadBytes("C:\\data\\bin.dat"));
    EXPECT_EQ("hello", other.files.ReadText("C:\\data\\file.txt"));
    EXPECT_EQ(m.files.Attributes("C:\\data\\ro.txt"), other.files.Attributes("C:\\data\\ro.txt"));
    EXPECT_TRUE(other.files.IsFolder("C:\\data\\empty"));
    EXPECT_TRUE(other.files.IsFolder("C:\\Windows\\inf"));
    {
        sim::Use use2(other);
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA("C:\\data\\busy.dll")) << "still in use after the round trip";
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    }
    const auto filesOf = [](const std::string& doc) { return nlohmann::ordered_json::parse(doc)["files"].dump(); };
    EXPECT_EQ(filesOf(saved), filesOf(other.SaveJson())) << "a loaded machine saves the same files";

    sim::Machine bare;
    bare.LoadJson(R"({"files": {"entries": [{"path": "C:\\only\\one.txt", "text": "1", "attributes": 1}]}})");
    EXPECT_FALSE(bare.files.Exists("C:\\Windows")) << "the document describes the whole drive";
    EXPECT_EQ("1", bare.files.ReadText("C:\\only\\one.txt"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), bare.files.Attributes("C:\\only\\one.txt"));
}

// The drive is the machine's own and lives in memory: another machine does
// not see it, and no host folder is made for it.
TEST(FilesDrive, EachMachineHasItsOwnDriveAndNoHostFolder) {
    namespace fs = std::filesystem;
    // A temporary folder of this test's own, where a host-backed drive would go.
    std::string temp = (fs::temp_directory_path() / "ca-drive-test-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(temp.data()));
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    const auto hostEntries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename().string());
        return names;
    };
    {
        sim::Machine a, b;
        sim::Use use(a);
        a.files.WriteText("C:\\x.txt", "a");
        EXPECT_TRUE(CreateDirectoryA("C:\\made", nullptr));
        HANDLE h = CreateFileA("C:\\made\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_FALSE(b.files.Exists("C:\\x.txt"));
        EXPECT_FALSE(b.files.Exists("C:\\made"));
        EXPECT_TRUE(b.files.IsFolder("C:\\Windows\\inf")) << "each machine starts with the system folders";
        EXPECT_EQ(std::vector<std::string>{}, hostEntries()) << "nothing made in " << temp;
    }
    if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(temp);
}

// A file deleted while a handle holds it (shared for deletion) is gone
// from its folder, and the handle still reads what it held.
TEST_F(Files, ATreeMovedWhereOneWasRemovedShowsItsOwnAttributes) {
    m.files.SetReadOnly("C:\\data\\full\\inner.txt");
    EXPECT_TRUE(m.files.Remove("C:\\data\\full"));
    m.files.WriteText("C:\\other\\inner.txt", "o");
    ASSERT_TRUE(m.files.Move("C:\\other", "C:\\data\\full"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\data\\full"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\data\\full\\inner.txt"));
    EXPECT_TRUE(DeleteFileA("C:\\data\\full\\inner.txt")) << "the removed file's read-only mark went with it";
}

TEST_F(Files, DeletedFileStaysReadableThroughItsHandle) {
    HANDLE h = CreateFileA("C:\\data\\file.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(DeleteFileA("C:\\data\\file.txt"));
    EXPECT_FALSE(m.files.Exists("C:\\data\\file.txt"));
    char buf[16];
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ("hello", std::string(buf, done));
    EXPECT_TRUE(CloseHandle(h));
    m.files.WriteText("C:\\data\\file.txt", "new");
    EXPECT_EQ("new", m.files.ReadText("C:\\data\\file.txt")) << "a new file of that name is another file";
}

// Writing at an offset past the end leaves a gap that reads as zeros; a
// write that would take a file beyond 1 GiB finds the disk full and
// changes nothing.
TEST_F(Files, WriteAtOffsetFillsGapAndFullDiskRefuses) {
    HANDLE h = CreateFileA("C:\\data\\gap.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    OVERLAPPED at{};
    at.Offset = 4;
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "xy", 2, &done, &at));
    EXPECT_EQ(6u, GetFileSize(h, nullptr));
    at.Offset = 0;
    at.OffsetHigh = 1;   // 4 GiB
    SetLastError(0);
    EXPECT_FALSE(WriteFile(h, "z", 1, &done, &at));
    EXPECT_EQ(112u /* ERROR_DISK_FULL */, GetLastError());
    EXPECT_EQ(6u, GetFileSize(h, nullptr)) << "got a changed size, expected the file as it was";
    EXPECT_TRUE(CloseHandle(h));
    const auto bytes = m.files.ReadBytes("C:\\data\\gap.bin");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0, 0, 'x', 'y'}), *bytes);
}

}  // namespace
