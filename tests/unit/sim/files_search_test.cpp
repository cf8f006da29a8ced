// The simulated disk's search calls: Windows wildcards, listing order,
// "." and "..", and the documented errors.
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

class FilesSearch : public SimTest {
protected:
    // Every name a search returns, in order; `error` gets the last error of the failing call.
    std::vector<std::string> Names(const char* pattern, DWORD* error = nullptr) {
        std::vector<std::string> out;
        WIN32_FIND_DATAA d;
        SetLastError(0xDEADBEEF);
        HANDLE h = FindFirstFileA(pattern, &d);
        if (h == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return out;
        }
        do out.push_back(d.cFileName);
        while (FindNextFileA(h, &d));
        if (error) *error = GetLastError();
        FindClose(h);
        return out;
    }
    static std::string Join(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& n : v) s += (s.empty() ? "" : ",") + n;
        return s;
    }
};

struct WildcardRow { const char* name; const char* pattern; const char* file; bool found; };
class Wildcards : public FilesSearch, public ::testing::WithParamInterface<WildcardRow> {};

TEST_P(Wildcards, MatchAsWindowsDoes) {
    const WildcardRow& r = GetParam();
    m.files.WriteText(std::string("C:\\w\\") + r.file, "x");
    DWORD error = 0;
    const auto names = Names((std::string("C:\\w\\") + r.pattern).c_str(), &error);
    std::vector<std::string> files;
    for (const auto& n : names)
        if (n != "." && n != "..") files.push_back(n);
    if (r.found) {
        EXPECT_EQ(std::string(r.file), Join(files)) << "pattern " << r.pattern << ": got [" << Join(files) << "]";
    } else {
        EXPECT_TRUE(files.empty()) << "pattern " << r.pattern << " found [" << Join(files) << "], expected nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Wildcards, ::testing::Values(
    WildcardRow{"StarDotStarTakesNameWithoutDot", "*.*", "README", true},
    WildcardRow{"StarDotStarTakesManyDots", "*.*", "a.b.c", true},
    WildcardRow{"StarTakesLeadingDot", "*", ".profile", true},
    WildcardRow{"OemInf", "oem*.inf", "oem12.inf", true},
    WildcardRow{"OemInfOtherCase", "oem*.inf", "OEM3.INF", true},
    WildcardRow{"OemInfWithNothingBetween", "oem*.inf", "oem.inf", true},
    WildcardRow{"OemInfBackupNotTaken", "oem*.inf", "oem1.inf.bak", false},
    WildcardRow{"OemInfPrefixNotTaken", "oem*.inf", "xoem1.inf", false},
    WildcardRow{"OemInfOtherExtension", "oem*.inf", "oem1.pnf", false},
    WildcardRow{"StarDotTakesNoExtension", "*.", "README", true},
    WildcardRow{"StarDotRefusesExtension", "*.", "a.txt", false},
    WildcardRow{"QuestionTakesOne", "file?.txt", "file1.txt", true},
    WildcardRow{"QuestionTakesNoneBeforeDot", "file?.txt", "file.txt", true},
    WildcardRow{"QuestionRefusesTwo", "file?.txt", "file12.txt", false},
    WildcardRow{"LiteralOtherCase", "SETUP.inf", "setup.INF", true},
    WildcardRow{"StarInside", "a*z.dll", "abcz.dll", true},
    WildcardRow{"DotQuestionTakesOneAfterTheDot", "a.?", "a.b", true},
    WildcardRow{"DotQuestionRefusesTwoAfterTheDot", "a.?", "a.bc", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole answers, "." and ".." included, from one folder of awkward names.
struct PatternRow { const char* name; const char* pattern; const char* found; };
class Patterns : public FilesSearch, public ::testing::WithParamInterface<PatternRow> {};

TEST_P(Patterns, FindWhatWindowsFinds) {
    const PatternRow& r = GetParam();
    for (const char* n : {"a", "aa", ".a", "..a", "a.b", "x.txt"}) m.files.WriteText(std::string("C:\\w\\") + n, "x");
    const std::string found = Join(Names((std::string("C:\\w\\") + r.pattern).c_str()));
    EXPECT_EQ(std::string(r.found), found) << "pattern \"" << r.pattern << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rows, Patterns, ::testing::Values(
    PatternRow{"QuestionTakesTheDots", "?", ".,..,a"},
    PatternRow{"TwoQuestionsTakeTheDots", "??", ".,..,a,aa"},
    PatternRow{"QuestionAndLetter", "a?", "a,aa"},
    PatternRow{"StarDotTakesNamesWithoutExtension", "*.", ".,..,..a,.a,a,aa"},
    PatternRow{"TrailingBlankIgnored", "*. ", ".,..,..a,.a,a,aa"},
    PatternRow{"TrailingDotsIgnored", "*..", ".,..,..a,.a,a,aa"},
    PatternRow{"TrailingBlankAfterQuestion", "a? ", "a,aa"},
    PatternRow{"TrailingDotAfterLiteral", "x.txt.", "x.txt"},
    PatternRow{"TrailingDotAfterQuestion", "x.tx?.", "x.txt"},
    PatternRow{"StarDotStar", "*.*", ".,..,..a,.a,a,a.b,aa,x.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesSearch, ListingGivesDotsFirstThenNamesInCaseInsensitiveOrder) {
    m.files.WriteText("C:\\top\\d\\b.txt", "bb");
    m.files.WriteText("C:\\top\\d\\A.txt", "a");
    m.files.WriteText("C:\\top\\d\\c", "");
    m.files.MakeFolder("C:\\top\\d\\Sub");
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\top\\d\\*.*", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    struct Seen { std::string name; DWORD attributes; DWORD size; };
    std::vector<Seen> seen;
    do seen.push_back({d.cFileName, d.dwFileAttributes, d.nFileSizeLow});
    while (FindNextFileA(h, &d));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(h));
    const std::vector<Seen> expected = {{".", FILE_ATTRIBUTE_DIRECTORY, 0}, {"..", FILE_ATTRIBUTE_DIRECTORY, 0},
                                        {"A.txt", FILE_ATTRIBUTE_ARCHIVE, 1}, {"b.txt", FILE_ATTRIBUTE_ARCHIVE, 2},
                                        {"c", FILE_ATTRIBUTE_ARCHIVE, 0}, {"Sub", FILE_ATTRIBUTE_DIRECTORY, 0}};
    ASSERT_EQ(expected.size(), seen.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].name, seen[i].name) << "entry " << i;
        EXPECT_EQ(expected[i].attributes, seen[i].attributes) << seen[i].name;
        EXPECT_EQ(expected[i].size, seen[i].size) << seen[i].name;
    }
}

TEST_F(FilesSearch, DriveRootHasNoDotEntries) {
    const auto names = Names("C:\\*");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ("Windows", names.front()) << "got [" << Join(names) << "]";
}

TEST_F(FilesSearch, DeletingWhileSearchingStillVisitsEveryName) {
    for (const char* n : {"a", "b", "c", "d"}) m.files.WriteText(std::string("C:\\t\\") + n, n);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\t\\*", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<std::string> seen;
    do {
        seen.push_back(d.cFileName);
        (void)DeleteFileA((std::string("C:\\t\\") + d.cFileName).c_str());
    } while (FindNextFileA(h, &d));
    FindClose(h);
    EXPECT_EQ(".,..,a,b,c,d", Join(seen));
    EXPECT_TRUE(m.files.List("C:\\t").empty()) << "left: " << Join(m.files.List("C:\\t"));
}

// A search lists its folder again once files or folders changed: a name
// made after the last one returned is found, one made before it is not, and
// one removed before it is reached is not returned.
TEST_F(FilesSearch, ChangesDuringASearchAreSeenWhereTheyFall) {
    for (const char* n : {"b", "d", "f"}) m.files.WriteText(std::string("C:\\t\\") + n, n);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\t\\?", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<std::string> seen;
    do {
        seen.push_back(d.cFileName);
        if (seen.back() == "b") {
            m.files.WriteText("C:\\t\\a", "before the cursor");
            m.files.WriteText("C:\\t\\c", "after the cursor");
            EXPECT_TRUE(DeleteFileA("C:\\t\\d"));
            EXPECT_TRUE(CreateDirectoryA("C:\\t\\e", nullptr));
        }
    } while (FindNextFileA(h, &d));
    FindClose(h);
    // "?" takes "." and ".." as well, before the folder's names.
    EXPECT_EQ(".,..,b,c,e,f", Join(seen)) << "got the names as returned, expected those at or after the cursor";
}

struct SearchErrorRow { const char* name; const char* pattern; DWORD error; };
class SearchErrors : public FilesSearch, public ::testing::WithParamInterface<SearchErrorRow> {};

TEST_P(SearchErrors, FailWithTheDocumentedCode) {
    const SearchErrorRow& r = GetParam();
    m.files.WriteText("C:\\data\\one.txt", "1");
    DWORD error = 0;
    const auto names = Names(r.pattern, &error);
    EXPECT_TRUE(names.empty()) << "found [" << Join(names) << "]";
    EXPECT_EQ(r.error, error) << "pattern \"" << r.pattern << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchErrors, ::testing::Values(
    SearchErrorRow{"NoMatch", "C:\\data\\oem*.inf", ERROR_FILE_NOT_FOUND},
    SearchErrorRow{"MissingFolder", "C:\\nothere\\*.*", ERROR_PATH_NOT_FOUND},
    SearchErrorRow{"MissingParentOfFolder", "C:\\no\\there\\*.*", ERROR_PATH_NOT_FOUND},
    SearchErrorRow{"FileTakenForFolder", "C:\\data\\one.txt\\*.*", ERROR_DIRECTORY},
    SearchErrorRow{"TrailingBackslash", "C:\\data\\", ERROR_FILE_NOT_FOUND},
    SearchErrorRow{"Empty", "", ERROR_PATH_NOT_FOUND},
    SearchErrorRow{"OtherDrive", "D:\\data\\*.*", ERROR_PATH_NOT_FOUND},
    SearchErrorRow{"Unc", "\\\\server\\share\\*.*", ERROR_PATH_NOT_FOUND},
    SearchErrorRow{"WildcardInFolder", "C:\\d*\\*.*", ERROR_INVALID_NAME}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesSearch, EndOfSearchAndWrongHandles) {
    m.files.WriteText("C:\\one\\x.inf", "x");
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\one\\*.inf", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_STREQ("x.inf", d.cFileName);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(FindNextFileA(h, &d));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(CloseHandle(h)) << "a search is closed by FindClose only";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_TRUE(FindClose(h));
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(FindClose(h)) << "closed twice";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"CloseHandle", "FindClose"}), TakeMisusedCalls());
}

TEST_F(FilesSearch, OpenSearchIsALeakUntilClosedEvenWhenCloseIsFaulted) {
    m.files.WriteText("C:\\one\\x.inf", "x");
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\one\\*", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ASSERT_EQ(1u, m.Leaks().size());
    EXPECT_NE(std::string::npos, m.Leaks()[0].find("find handle")) << m.Leaks()[0];
    m.Fail("FindClose", ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_TRUE(m.Leaks().empty()) << "a faulted close still releases the handle";
}

TEST_F(FilesSearch, FaultsFailTheCallWithTheChosenCode) {
    m.files.WriteText("C:\\one\\a", "a");
    m.files.WriteText("C:\\one\\b", "b");
    m.Fail("FindFirstFileA", ERROR_ACCESS_DENIED, 1);
    DWORD error = 0;
    EXPECT_TRUE(Names("C:\\one\\*", &error).empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    m.Fail("FindNextFileA", ERROR_NOT_READY, 2);
    EXPECT_EQ(".,..", Join(Names("C:\\one\\*", &error))) << "the second FindNextFileA fails";
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), error);
    ASSERT_EQ(2u, m.CountCalls("FindFirstFileA"));
    EXPECT_EQ("failed", m.Calls("FindFirstFileA")[0]->result);
    EXPECT_EQ("ok", m.Calls("FindFirstFileA")[1]->result);
}

}  // namespace
