// UTF-16 text: a narrow path widened strictly (all of it or nothing), a
// UTF-16 name narrowed for a trace line (keeping the caller's last error),
// and the case-blind comparisons the file system makes of names.
#include <string>

#include "platform/widestring.h"
#include "sim_test.h"

namespace {

class WideText : public SimTest {};

// The UTF-16 units as numbers, for a failure message.
std::string WideUnits(const WideString& s) {
    std::string out;
    for (const WCHAR ch : s) out += " " + std::to_string(static_cast<unsigned>(ch));
    return out.empty() ? " (empty)" : out;
}

struct WidenRow {
    const char* name;
    UINT codePage;
    const char* narrow;
    bool converted;
    WideString wide;
};
class WidenRows : public WideText, public ::testing::WithParamInterface<WidenRow> {};

// Whatever the outcome, nothing of what the string held before is left.
TEST_P(WidenRows, TakesTheWholeTextOrNothing) {
    const WidenRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    WideString wide = CA_W("stale");
    EXPECT_EQ(r.converted, WidenStrict(r.narrow, wide)) << Journal();
    EXPECT_EQ(r.wide, wide) << "got" << WideUnits(wide) << ", expected" << WideUnits(r.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WidenRows,
    ::testing::Values(WidenRow{"Null", 1252, nullptr, true, WideString()},
                      WidenRow{"Empty", 1252, "", true, WideString()},
                      WidenRow{"OneCharacter", 1252, "x", true, CA_W("x")},
                      WidenRow{"Path", 1252, "C:\\Temp\\\xE9t\xE9", true, CA_W("C:\\Temp\\\u00E9t\u00E9")},
                      WidenRow{"DoubleByte", 932, "\\\x83\x41", true, CA_W("\\\u30A2")},
                      // A lead byte with no trail byte is no character of 932.
                      WidenRow{"CutDoubleByte", 932, "C:\\\x83", false, WideString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WideText, AWidenThatFailsAtTheConversionTakesNothing) {
    m.Fail("MultiByteToWideChar", ERROR_NOT_ENOUGH_MEMORY, 2);   // after the size query
    WideString wide = CA_W("stale");
    EXPECT_FALSE(WidenStrict("C:\\Temp", wide)) << Journal();
    EXPECT_EQ(WideString(), wide) << "got" << WideUnits(wide);
}

struct NarrowRow {
    const char* name;
    WideString wide;
    const char* narrow;
};
class NarrowRows : public WideText, public ::testing::WithParamInterface<NarrowRow> {};

TEST_P(NarrowRows, ShowsTheTextAndKeepsTheLastError) {
    const NarrowRow& r = GetParam();
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(r.narrow, NarrowForTrace(r.wide)) << Journal();
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NarrowRows,
    ::testing::Values(NarrowRow{"Empty", WideString(), ""},
                      NarrowRow{"OneCharacter", CA_W("x"), "x"},
                      NarrowRow{"Path", CA_W("C:\\Temp\\\u00E9t\u00E9"), "C:\\Temp\\\xE9t\xE9"},
                      // Not in code page 1252 and with no best fit there.
                      NarrowRow{"NoSuchCharacter", CA_W("a\u30A2b"), "a?b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WideText, ANarrowThatFailsAtTheConversionShowsNothing) {
    m.Fail("WideCharToMultiByte", ERROR_NOT_ENOUGH_MEMORY, 2);   // after the size query
    SetLastError(0xDEADBEEF);
    EXPECT_EQ("", NarrowForTrace(CA_W("C:\\Temp"))) << Journal();
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
}

struct WideCompareRow {
    const char* name;
    WideString value;
    WideString other;
    bool equal;      // WideEqualNoCase(value, other)
    bool startsWith; // WideStartsWithNoCase(value, other)
};
class WideCompareRows : public WideText, public ::testing::WithParamInterface<WideCompareRow> {};

TEST_P(WideCompareRows, IgnoreLetterCaseAsTheFileSystemDoes) {
    const WideCompareRow& r = GetParam();
    EXPECT_EQ(r.equal, WideEqualNoCase(r.value, r.other)) << Journal();
    EXPECT_EQ(r.startsWith, WideStartsWithNoCase(r.value, r.other)) << Journal();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WideCompareRows,
    ::testing::Values(WideCompareRow{"Same", CA_W("C:\\Top"), CA_W("C:\\Top"), true, true},
                      WideCompareRow{"OtherCase", CA_W("C:\\TOP"), CA_W("c:\\top"), true, true},
                      WideCompareRow{"PrefixInOtherCase", CA_W("C:\\Top\\Sub"), CA_W("c:\\TOP"), false, true},
                      WideCompareRow{"OtherLetter", CA_W("C:\\Tap"), CA_W("C:\\Top"), false, false},
                      WideCompareRow{"ShorterThanThePrefix", CA_W("C:\\To"), CA_W("C:\\Top"), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
