// The search for the published copy of a package INF among "oem*.inf".
#include <map>
#include <string>
#include <vector>

#include "common/PublishedInf.h"
#include "sim_test.h"

namespace {

const char* const kRoot = "C:\\Windows";
const char* const kPackage = "C:\\pkg\\driver.inf";

class InfSearch : public SimTest {
protected:
    std::string match = "stale";
    InfSearchResult Search(const char* package = kPackage) { return FindPublishedInf(kRoot, package, match); }
    static std::string Inf(const char* name) { return std::string("C:\\Windows\\inf\\") + name; }
    static const char* Name(InfSearchResult r) {
        switch (r) {
            case InfSearchResult::NoCandidates: return "NoCandidates";
            case InfSearchResult::NoMatch: return "NoMatch";
            case InfSearchResult::Match: return "Match";
        }
        return "?";
    }
};

TEST_F(InfSearch, FirstOfTwoIdenticalCopiesInListingOrder) {
    m.files.WriteText(kPackage, "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText(Inf("oem7.inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText(Inf("OEM12.inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    m.files.WriteText(Inf("oem3.inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\nX");
    const InfSearchResult r = Search();
    EXPECT_STREQ("Match", Name(r));
    EXPECT_EQ("C:\\Windows\\inf\\OEM12.inf", match) << "\"OEM12.inf\" sorts before \"oem7.inf\"";
    for (const auto* c : m.Calls("ReadFile")) EXPECT_NE("1", c->args[1]) << "never a byte at a time" << Journal();
    EXPECT_LE(m.CountCalls("ReadFile"), 6u) << "a block, the end, and the end again for each file" << Journal();
}

struct CompareRow {
    const char* name;
    std::vector<BYTE> package;
    std::vector<BYTE> candidate;
    bool match;
    bool packageSizeUnknown = false;   // its attributes cannot be read: every candidate is compared in full
    int failedRead = -1;               // this ReadFile of the search fails (0: every one)
    int failedOpen = -1;               // this CreateFileA of the search fails (0: every one)
};
class InfCompare : public InfSearch, public ::testing::WithParamInterface<CompareRow> {};

std::vector<BYTE> Large(size_t n, BYTE last) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 1);
    v.back() = last;
    return v;
}

TEST_P(InfCompare, EqualOnlyWithTheSameLengthAndBytes) {
    const CompareRow& c = GetParam();
    m.files.WriteBytes(kPackage, c.package);
    m.files.WriteBytes(Inf("oem1.inf"), c.candidate);
    if (c.packageSizeUnknown) m.Fail("GetFileAttributesExA", ERROR_ACCESS_DENIED);
    if (c.failedRead >= 0) m.Fail("ReadFile", ERROR_NOT_READY, c.failedRead);
    if (c.failedOpen >= 0) m.Fail("CreateFileA", ERROR_SHARING_VIOLATION, c.failedOpen);
    const InfSearchResult r = Search();
    EXPECT_STREQ(c.match ? "Match" : "NoMatch", Name(r));
    EXPECT_EQ(c.match ? Inf("oem1.inf") : "", match);
    for (const auto* call : m.Calls("ReadFile")) {
        EXPECT_NE("0", call->args[1]) << "a read that asks for nothing" << Journal();
        EXPECT_NE(static_cast<DWORD>(ERROR_INVALID_HANDLE), call->lastError) << "a read of a file that did not open" << Journal();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, InfCompare, ::testing::Values(
    CompareRow{"Same", {'a', 'b', 'c'}, {'a', 'b', 'c'}, true},
    CompareRow{"CandidateOneByteLonger", {'a', 'b', 'c'}, {'a', 'b', 'c', '\n'}, false},
    CompareRow{"CandidateOneByteShorter", {'a', 'b', 'c'}, {'a', 'b'}, false},
    CompareRow{"LastByteOfLargeFileDiffers", Large(70000, 1), Large(70000, 2), false},
    CompareRow{"LargeFilesEqual", Large(70000, 1), Large(70000, 1), true},
    CompareRow{"BothEmpty", {}, {}, true},
    CompareRow{"EmptyPackage", {}, {'a'}, false},
    CompareRow{"SizeUnknownSame", {'a', 'b', 'c'}, {'a', 'b', 'c'}, true, true},
    CompareRow{"SizeUnknownCandidateOneByteLonger", {'a', 'b', 'c'}, {'a', 'b', 'c', '\n'}, false, true},
    CompareRow{"SizeUnknownCandidateOneByteShorter", {'a', 'b', 'c'}, {'a', 'b'}, false, true},
    CompareRow{"SizeUnknownLargeCandidateOneByteLonger", Large(70000, 1), [] {
                   auto v = Large(70000, 1);
                   v.push_back(1);
                   return v;
               }(), false, true},
    // Bytes that cannot be read are no bytes that match.
    CompareRow{"SizeUnknownNothingReadable", {'a', 'b', 'c'}, {'x', 'y', 'z'}, false, true, 0},
    CompareRow{"SizeUnknownEmptyPackageUnreadableCandidate", {}, {'a'}, false, true, 2},
    CompareRow{"SizeUnknownUnreadablePackageEmptyCandidate", {'a', 'b', 'c'}, {}, false, true, 1},
    CompareRow{"EmptyPackageUnreadableEmptyCandidate", {}, {}, false, false, 2},
    // A file that does not open is no file that matches, and is never read.
    CompareRow{"PackageDoesNotOpen", {'a', 'b', 'c'}, {'a', 'b', 'c'}, false, false, -1, 1},
    CompareRow{"CandidateDoesNotOpen", {'a', 'b', 'c'}, {'a', 'b', 'c'}, false, false, -1, 2},
    CompareRow{"SizeUnknownPackageDoesNotOpen", {'a', 'b', 'c'}, {'a', 'b', 'c'}, false, true, -1, 1},
    CompareRow{"SizeUnknownCandidateDoesNotOpen", {'a', 'b', 'c'}, {'a', 'b', 'c'}, false, true, -1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfSearch, OneByteLongerIsPassedOverForALaterEqualCopy) {
    m.files.WriteText(kPackage, "abc");
    m.files.WriteText(Inf("oem1.inf"), "abcd");
    m.files.WriteText(Inf("oem2.inf"), "abc");
    EXPECT_STREQ("Match", Name(Search()));
    EXPECT_EQ(Inf("oem2.inf"), match);
    // Its length in the listing tells it apart: it is never opened.
    for (const auto* c : m.Calls("CreateFileA"))
        EXPECT_NE("\"" + Inf("oem1.inf") + "\"", c->args.at(0)) << Journal();
}

TEST_F(InfSearch, MissingPackageInfMatchesNothing) {
    m.files.WriteText(Inf("oem1.inf"), "abc");
    m.files.WriteText(Inf("oem2.inf"), "");
    EXPECT_STREQ("NoMatch", Name(Search()));
    EXPECT_EQ("", match);
    m.ClearJournal();
    EXPECT_STREQ("NoMatch", Name(Search(nullptr)));
    EXPECT_EQ(0u, m.CountCalls("CreateFileA")) << "with no package, no candidate is opened" << Journal();
}

TEST_F(InfSearch, UnreadableCandidateIsSkipped) {
    m.files.WriteText(kPackage, "abc");
    m.files.WriteText(Inf("oem1.inf"), "abc");
    m.files.WriteText(Inf("oem2.inf"), "abc");
    m.Fail("CreateFileA", ERROR_ACCESS_DENIED, 2);   // the package opens, the first candidate does not
    EXPECT_STREQ("Match", Name(Search()));
    EXPECT_EQ(Inf("oem2.inf"), match);
}

// Another process may hold either file open for writing (the store's own
// tools, a scanner) while letting others read: the files are opened with
// read and write sharing, as a binary read of the C runtime opens them.
struct HeldRow { const char* name; const char* held; };
class InfHeldOpen : public InfSearch, public ::testing::WithParamInterface<HeldRow> {};

TEST_P(InfHeldOpen, AFileHeldOpenForWritingStillMatches) {
    m.files.WriteText(kPackage, "[Version]\r\n");
    m.files.WriteText(Inf("oem4.inf"), "[Version]\r\n");
    const std::string held = GetParam().held;
    HANDLE hWriter =
        CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hWriter) << Journal();
    m.ClearJournal();

    const InfSearchResult r = Search();

    EXPECT_STREQ("Match", Name(r)) << "got " << Name(r) << " with " << held << " held open, expected Match" << Journal();
    EXPECT_EQ(Inf("oem4.inf"), match);
    for (const auto* c : m.Calls("CreateFileA"))
        EXPECT_EQ("0x3", c->args.at(2)) << "share mode, got " << c->Text() << ", expected read and write sharing";
    CloseHandle(hWriter);
}
INSTANTIATE_TEST_SUITE_P(Files, InfHeldOpen,
                         ::testing::Values(HeldRow{"Candidate", "C:\\Windows\\inf\\oem4.inf"},
                                           HeldRow{"Package", "C:\\pkg\\driver.inf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfSearch, NoOemInfAtAllIsToldApartFromNoEqualOne) {
    m.files.WriteText(kPackage, "abc");
    m.files.WriteText(Inf("other.inf"), "abc");
    EXPECT_STREQ("NoCandidates", Name(Search()));
    m.files.Remove("C:\\Windows\\inf");
    EXPECT_STREQ("NoCandidates", Name(Search())) << "no INF folder at all";
    EXPECT_STREQ("NoCandidates", Name(FindPublishedInf(nullptr, kPackage, match)));
    EXPECT_EQ("", match);
}

TEST_F(InfSearch, FolderNamedLikeACandidateIsNoMatch) {
    m.files.WriteText(kPackage, "");
    m.files.MakeFolder(Inf("oem1.inf"));
    EXPECT_STREQ("NoMatch", Name(Search()));
    for (const auto* c : m.Calls("CreateFileA"))
        EXPECT_NE("\"" + Inf("oem1.inf") + "\"", c->args.at(0)) << "a folder is passed over unopened" << Journal();
}

// Every call the search makes, failed at each of its occurrences in turn:
// the answer may change, a handle may never stay open.
TEST_F(InfSearch, NoHandleStaysOpenWhenAnyCallFails) {
    m.files.WriteText(kPackage, "abc");
    m.files.WriteText(Inf("oem1.inf"), "abd");
    m.files.WriteText(Inf("oem2.inf"), "abc");
    m.files.WriteText(Inf("oem3.inf"), "abc");
    ASSERT_STREQ("Match", Name(Search()));
    std::map<std::string, size_t> counts;
    for (const auto& c : m.journal) ++counts[c.name];
    for (const auto& [call, count] : counts) {
        for (size_t n = 1; n <= count; ++n) {
            m.ClearFaults();
            m.ClearJournal();
            m.Fail(call, ERROR_NOT_READY, static_cast<int>(n));
            const InfSearchResult r = Search();
            EXPECT_TRUE(m.Leaks().empty()) << call << " #" << n << " failed: " << m.Leaks().front();
            if (r == InfSearchResult::Match) {
                EXPECT_TRUE(match == Inf("oem2.inf") || match == Inf("oem3.inf")) << call << " #" << n << ": " << match;
            }
            EXPECT_EQ(1u, m.CountCalls("FindClose") + (m.Calls("FindFirstFileA")[0]->result == "failed" ? 1 : 0))
                << call << " #" << n << ": the search is closed once" << Journal();
        }
    }
    EXPECT_EQ(3u, counts["CreateFileA"]) << "the package once, then oem1 and oem2";
    EXPECT_EQ(3u, counts["CloseHandle"]);
}

// The package is read once however many candidates share its length, and
// every candidate of that length is read once, in whole blocks.
TEST_F(InfSearch, PackageIsReadOnceForAllCandidatesOfItsLength) {
    const std::vector<BYTE> package = Large(5000, 'z');
    m.files.WriteBytes(kPackage, package);
    for (int i = 1; i <= 6; ++i) m.files.WriteBytes(Inf(("oem" + std::to_string(i) + ".inf").c_str()), Large(5000, 'y'));
    m.files.WriteBytes(Inf("oem7.inf"), package);
    ASSERT_STREQ("Match", Name(Search()));
    EXPECT_EQ(Inf("oem7.inf"), match);
    size_t packageOpens = 0;
    for (const auto* c : m.Calls("CreateFileA")) packageOpens += c->args[0] == "\"" + std::string(kPackage) + "\"";
    EXPECT_EQ(1u, packageOpens) << Journal();
    EXPECT_EQ(8u, m.CountCalls("CreateFileA")) << "got the opens in the journal, expected the package and 7 candidates";
    EXPECT_EQ(16u, m.CountCalls("ReadFile")) << "got the reads in the journal, expected the bytes and the end of each file";
    for (const auto* c : m.Calls("ReadFile")) EXPECT_NE("1", c->args[1]) << "never a byte at a time";
}

// An INF of some megabytes is still held: 4 MiB is the largest package read
// once for every candidate of its length.
TEST_F(InfSearch, PackageOfTheLargestHeldSizeIsReadOnce) {
    const size_t cbLargest = 4u * 1024 * 1024;
    const std::vector<BYTE> package = Large(cbLargest, 'z');
    m.files.WriteBytes(kPackage, package);
    m.files.WriteBytes(Inf("oem1.inf"), Large(cbLargest, 'y'));
    m.files.WriteBytes(Inf("oem2.inf"), package);
    ASSERT_STREQ("Match", Name(Search()));
    EXPECT_EQ(Inf("oem2.inf"), match);
    size_t packageOpens = 0;
    for (const auto* c : m.Calls("CreateFileA")) packageOpens += c->args[0] == "\"" + std::string(kPackage) + "\"";
    EXPECT_EQ(1u, packageOpens) << "got the package opened " << packageOpens << " times, expected once" << Journal();
}

// A package that cannot be read at one candidate is no match for it, and
// is read again at the next: one failing open does not end the search.
TEST_F(InfSearch, PackageThatCannotBeReadIsTriedAgainAtTheNextCandidate) {
    m.files.WriteText(kPackage, "abc");
    m.files.WriteText(Inf("oem1.inf"), "abc");
    m.files.WriteText(Inf("oem2.inf"), "abc");
    for (const char* call : {"CreateFileA", "ReadFile"}) {
        m.ClearFaults();
        m.ClearJournal();
        m.Fail(call, ERROR_SHARING_VIOLATION, 1);   // the package's first open, or its first read
        EXPECT_STREQ("Match", Name(Search())) << call;
        EXPECT_EQ(Inf("oem2.inf"), match) << call;
        EXPECT_TRUE(m.Leaks().empty()) << call;
        for (const auto* c : m.Calls("ReadFile"))
            EXPECT_NE(static_cast<DWORD>(ERROR_INVALID_HANDLE), c->lastError) << call << ": a read of a file that did not open: " << c->Text();
    }
}

}  // namespace
