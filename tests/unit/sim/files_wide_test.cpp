// The W forms of the simulated disk's calls: a name goes in and comes back
// as it is stored, in UTF-16, while the A forms see it through the
// machine's ANSI code page, best fit and '?' included.
#include <cstring>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

using Wide = std::u16string;

class FilesWide : public SimTest {
protected:
    // The names of a search, "." and ".." left out.
    std::vector<Wide> WideNames(const Wide& folder) {
        std::vector<Wide> out;
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW((folder + u"\\*").c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            const Wide name = d.cFileName;
            if (name != u"." && name != u"..") out.push_back(name);
        } while (FindNextFileW(h, &d));
        FindClose(h);
        return out;
    }
    std::vector<std::string> NarrowNames(const char* folder) {
        std::vector<std::string> out;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((std::string(folder) + "\\*").c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            const std::string name = d.cFileName;
            if (name != "." && name != "..") out.push_back(name);
        } while (FindNextFileA(h, &d));
        FindClose(h);
        return out;
    }
};

// One file, named with a character the ANSI code page lacks.
struct ListedNameRow {
    const char* name;
    UINT codePage;
    Wide stored;          // the file's name on the disk
    std::string narrow;   // what FindFirstFileA hands back for it (bytes)
};
class ListedNames : public FilesWide, public ::testing::WithParamInterface<ListedNameRow> {};

TEST_P(ListedNames, WideIsTheNameAndNarrowIsItsConversion) {
    const ListedNameRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    m.files.WriteText("C:\\w\\" + sim::WideToUtf8(r.stored), "x");
    EXPECT_EQ(std::vector<Wide>{r.stored}, WideNames(u"C:\\w")) << sim::WideToUtf8(r.stored);
    const auto narrow = NarrowNames("C:\\w");
    ASSERT_EQ(1u, narrow.size());
    EXPECT_EQ(r.narrow, narrow[0]) << sim::WideToUtf8(r.stored) << " in code page " << r.codePage;
}

// The conversion the narrow calls use has no WC_NO_BEST_FIT_CHARS: the
// full-width separators and colon come back as the real ones, and in code
// page 932 the yen sign as the byte of the backslash.
INSTANTIATE_TEST_SUITE_P(Rows, ListedNames, ::testing::Values(
    ListedNameRow{"FullWidthBackslash1252", 1252, u"..\uFF3C..\uFF3Cv.txt", "..\\..\\v.txt"},
    ListedNameRow{"FullWidthSlash1252", 1252, u"..\uFF0Fv.txt", "../v.txt"},
    ListedNameRow{"FullWidthColon1252", 1252, u"C\uFF1Av.txt", "C:v.txt"},
    ListedNameRow{"YenSign932", 932, u"..\u00A5v.txt", "..\\v.txt"},
    ListedNameRow{"NoAnsiForm1252", 1252, u"\u8868.txt", "?.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the defence is about: the listed narrow name, put back into a path,
// names a file outside the folder; the wide name names the file listed.
TEST_F(FilesWide, ANarrowListedNameLeadsOutOfTheFolderAndTheWideOneDoesNot) {
    m.files.WriteText("C:\\w\\in\\..\uFF3Cvictim.txt", "own");
    m.files.WriteText("C:\\w\\victim.txt", "victim");
    const auto narrow = NarrowNames("C:\\w\\in");
    ASSERT_EQ(std::vector<std::string>{"..\\victim.txt"}, narrow);
    const auto wide = WideNames(u"C:\\w\\in");
    ASSERT_EQ(1u, wide.size());
    EXPECT_TRUE(DeleteFileW((u"C:\\w\\in\\" + wide[0]).c_str())) << Journal();
    EXPECT_FALSE(m.files.Exists("C:\\w\\in\\..\uFF3Cvictim.txt"));
    EXPECT_EQ("victim", m.files.ReadText("C:\\w\\victim.txt"));
    EXPECT_TRUE(DeleteFileA(("C:\\w\\in\\" + narrow[0]).c_str()));
    EXPECT_FALSE(m.files.Exists("C:\\w\\victim.txt")) << "the narrow name resolved to the file beside the folder";
}

TEST_F(FilesWide, WideCallsTakeNamesTheCodePageLacks) {
    const Wide folder = u"C:\\w\\\u8868\u30BD";   // 表ソ: no form in code page 1252
    const Wide file = folder + u"\\\U0001F5A8.txt";   // a printer emoji, a surrogate pair
    m.files.WriteText(sim::WideToUtf8(file), "x");

    SetLastError(0xDEADBEEF);
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(file.c_str()));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(folder.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\w\\??"))
        << "the narrow form of the name is another name";

    HANDLE h = CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << Journal();
    WCHAR final[MAX_PATH];
    const DWORD cch = GetFinalPathNameByHandleW(h, final, MAX_PATH, 0);
    EXPECT_EQ(u"\\\\?\\" + folder, Wide(final, cch));
    EXPECT_EQ(cch + 1, GetFinalPathNameByHandleW(h, final, cch, 0)) << "too small: the size it needs, with the zero";
    char narrow[MAX_PATH];
    const DWORD cchNarrow = GetFinalPathNameByHandleA(h, narrow, MAX_PATH, 0);
    EXPECT_EQ("\\\\?\\C:\\w\\??", std::string(narrow, cchNarrow));
    CloseHandle(h);

    EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << Journal();
    EXPECT_FALSE(m.files.Exists(sim::WideToUtf8(folder)));

    // The journal shows a W call's path in UTF-8.
    EXPECT_EQ("\"" + sim::WideToUtf8(file) + "\"", m.Calls("DeleteFileW").at(0)->args.at(0));
}

TEST_F(FilesWide, PathArithmeticAnswersAsTheNarrowFormsDo) {
    m.files.currentDirectory = "C:\\Windows\\system32";
    m.files.MakeJunction("C:\\mnt", std::string("\\\\?\\") + sim::kVolumeGuid + "\\");
    for (const char* in : {"C:\\a\\..\\b\\.\\c", "c:/x/y/", "..\\inf", "\\\\srv\\share\\a\\..", "C:\\name. "}) {
        char narrow[MAX_PATH];
        WCHAR wide[MAX_PATH];
        LPWSTR part = nullptr;
        const DWORD cchNarrow = GetFullPathNameA(in, MAX_PATH, narrow, nullptr);
        const DWORD cchWide = GetFullPathNameW(sim::Utf8ToWide(in).c_str(), MAX_PATH, wide, &part);
        EXPECT_EQ(sim::Utf8ToWide(std::string(narrow, cchNarrow)), Wide(wide, cchWide)) << in;
        const Wide full(wide, cchWide);
        const size_t slash = full.rfind(u'\\');
        EXPECT_EQ(slash + 1 == full.size() ? nullptr : wide + slash + 1, part) << in << ": the file part";
    }
    for (const char* in : {"C:\\a\\b", "C:\\mnt\\x", "\\\\?\\C:\\x"}) {
        char narrow[MAX_PATH];
        WCHAR wide[MAX_PATH];
        ASSERT_TRUE(GetVolumePathNameA(in, narrow, MAX_PATH)) << in;
        ASSERT_TRUE(GetVolumePathNameW(sim::Utf8ToWide(in).c_str(), wide, MAX_PATH)) << in;
        EXPECT_EQ(sim::Utf8ToWide(narrow), Wide(wide)) << in;
    }
    // A name with no ANSI form keeps its characters in the wide answer.
    WCHAR wide[MAX_PATH];
    const DWORD cch = GetFullPathNameW(u"C:\\w\\\u8868\\..\\\u30BD\\", MAX_PATH, wide, nullptr);
    EXPECT_EQ(Wide(u"C:\\w\\\u30BD\\"), Wide(wide, cch));
}

TEST_F(FilesWide, LongPathsOnlyWithTheLiteralPrefix) {
    const Wide longName(MAX_PATH, u'x');
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((u"C:\\data\\" + longName).c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    // Past MAX_PATH with "\\?\": the path is taken, each name still at most 255.
    m.files.WriteText("C:\\data\\" + std::string(200, 'a') + "\\" + std::string(200, 'b'), "x");
    const Wide deep = u"\\\\?\\C:\\data\\" + Wide(200, u'a') + u"\\" + Wide(200, u'b');
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(deep.c_str())) << Journal();
    const std::string deepNarrow = sim::WideToUtf8(deep);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(deepNarrow.c_str())) << "never for the narrow forms";
    const Wide longest = u"\\\\?\\C:\\data\\" + Wide(255, u'c');
    HANDLE h = CreateFileW(longest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h) << "a name of 255 characters";
    CloseHandle(h);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW((longest + u"c").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError()) << "a name of 256";
}

TEST_F(FilesWide, ANarrowSearchCutsANameLongerThanItsRecordInTheCodePage) {
    m.system.ansiCodePage = 932;
    const Wide name(200, u'\u8868');   // 表: two bytes each in code page 932
    m.files.WriteText("C:\\w\\" + sim::WideToUtf8(name), "x");
    struct {
        WIN32_FIND_DATAA d;
        char spill[512];
    } record;
    std::memset(&record, 'x', sizeof record);
    HANDLE h = FindFirstFileA("C:\\w\\*.", &record.d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    while (record.d.cFileName[0] == '.' && FindNextFileA(h, &record.d)) {}
    FindClose(h);
    const size_t n = strnlen(record.d.cFileName, MAX_PATH);
    EXPECT_GT(size_t{MAX_PATH}, n) << "the name ends inside its record";
    EXPECT_EQ(sim::WideToAnsi(name, 932).substr(0, n), std::string(record.d.cFileName, n));
}

TEST_F(FilesWide, OneSearchHandleServesBothForms) {
    m.files.WriteText("C:\\w\\a.txt", "a");
    m.files.WriteText("C:\\w\\b.txt", "b");
    WIN32_FIND_DATAW wide;
    HANDLE h = FindFirstFileW(u"C:\\w\\*.txt", &wide);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(Wide(u"a.txt"), Wide(wide.cFileName));
    EXPECT_EQ(1u, wide.nFileSizeLow);
    WIN32_FIND_DATAA narrow;
    ASSERT_TRUE(FindNextFileA(h, &narrow));
    EXPECT_STREQ("b.txt", narrow.cFileName);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(FindNextFileW(h, &wide));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(h));
}

TEST_F(FilesWide, FaultsAreByTheFormsOwnName) {
    m.files.WriteText("C:\\w\\a.txt", "a");
    m.Fail("DeleteFileW", ERROR_ACCESS_DENIED);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(DeleteFileW(u"C:\\w\\a.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_TRUE(m.files.Exists("C:\\w\\a.txt"));
    EXPECT_TRUE(DeleteFileA("C:\\w\\a.txt")) << "the A form is another call";
}

}  // namespace
