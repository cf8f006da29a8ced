// MultiByteToWideChar and WideCharToMultiByte: the size protocol, the
// strict and the default conversions, and faults; code pages 1252 and 932
// as captured from a real Win32 (best fit, default character, double-byte
// characters), and the narrow calls that convert through them.
#include <iterator>
#include <stdexcept>
#include <string>

#include "sim_test.h"

namespace {

class Convert : public SimTest {};

TEST_F(Convert, SizeQueryCountsTheZeroWhenTheLengthIsMinusOne) {
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0));
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0));
    EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr));
    WCHAR wide[4] = {u'x', u'x', u'x', u'x'};
    ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "abc", -1, wide, 4));
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(wide));
    char narrow[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 4, nullptr, nullptr));
    EXPECT_STREQ("abc", narrow);
}

TEST_F(Convert, ABufferOneTooSmallFailsWithInsufficientBuffer) {
    WCHAR wide[3];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    char narrow[3];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, narrow, 3, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST_F(Convert, BadArgumentsFailWithInvalidParameterOrFlags) {
    WCHAR wide[8];
    char narrow[8];
    BOOL used = FALSE;
    struct { const char* what; int result; DWORD error; } rows[] = {
        {"empty input", MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 8), ERROR_INVALID_PARAMETER},
        {"no input", MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8), ERROR_INVALID_PARAMETER},
        {"unknown code page", MultiByteToWideChar(850, 0, "abc", -1, wide, 8), ERROR_INVALID_PARAMETER},
        {"UTF-8 with MB_PRECOMPOSED", MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", -1, wide, 8),
         ERROR_INVALID_FLAGS},
        {"UTF-8 with a used-default flag",
         WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, narrow, 8, nullptr, &used), ERROR_INVALID_PARAMETER},
        {"empty wide input", WideCharToMultiByte(CP_ACP, 0, u"abc", 0, narrow, 8, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"WC_ERR_INVALID_CHARS outside UTF-8",
         WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"abc", -1, narrow, 8, nullptr, nullptr),
         ERROR_INVALID_FLAGS},
    };
    ASSERT_EQ(std::size(rows), m.journal.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(0, rows[i].result) << rows[i].what;
        EXPECT_EQ(rows[i].error, m.journal[i].lastError) << rows[i].what;
    }
    // The journal shows the input as far as the count reaches: none of it.
    EXPECT_EQ("WideCharToMultiByte(0, 0x0, \"\", 0, 8, NULL, NULL) = failed", m.journal[5].Text());
}

TEST_F(Convert, StrictConversionRefusesBytesThatAreNoCharacter) {
    m.system.ansiCodePage = 932;
    WCHAR wide[8];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x81\x7F", -1, wide, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", -1, wide, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    ASSERT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "a\xC3(", -1, wide, 8));
    EXPECT_EQ(std::u16string(u"a\uFFFD("), std::u16string(wide));
}

TEST_F(Convert, UsedDefaultCharSaysWhetherACharacterHadNoForm) {
    char narrow[8];
    BOOL used = -1;
    ASSERT_EQ(4, WideCharToMultiByte(1252, 0, u"a\u3042b", -1, narrow, 8, "#", &used));
    EXPECT_STREQ("a#b", narrow);
    EXPECT_TRUE(used);
    ASSERT_EQ(4, WideCharToMultiByte(1252, 0, u"a\u00E9b", -1, narrow, 8, nullptr, &used));
    EXPECT_STREQ("a\xE9" "b", narrow);
    EXPECT_FALSE(used);
}

TEST_F(Convert, AFaultTheTestAsksForFailsTheCall) {
    m.Fail("MultiByteToWideChar", ERROR_NOT_ENOUGH_MEMORY);
    WCHAR wide[8];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "abc", -1, wide, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    ASSERT_EQ(1u, m.journal.size());
    EXPECT_EQ("MultiByteToWideChar(0, 0x8, \"abc\", -1, 8) = failed", m.journal[0].Text());
}

// The bytes of a narrow string as hex, for failure messages.
std::string HexBytes(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

std::string Narrow(UINT cp, DWORD flags, const std::u16string& wide, BOOL* used) {
    char buffer[64] = {};
    const int n = WideCharToMultiByte(cp, flags, wide.c_str(), static_cast<int>(wide.size()), buffer, sizeof buffer,
                                      nullptr, used);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// ---- WideCharToMultiByte: best fit, and what has no form at all ----

struct NarrowRow {
    const char* name;
    UINT codePage;
    std::u16string wide;
    std::string bestFit;     // without flags
    bool usedDefault;        // ... and whether that took the default character
    std::string noBestFit;   // with WC_NO_BEST_FIT_CHARS
};
class NarrowForm : public Convert, public ::testing::WithParamInterface<NarrowRow> {};

TEST_P(NarrowForm, IsWhatTheCodePagesTablesGive) {
    const NarrowRow& r = GetParam();
    BOOL used = -1;
    EXPECT_EQ(HexBytes(r.bestFit), HexBytes(Narrow(r.codePage, 0, r.wide, &used)));
    EXPECT_EQ(r.usedDefault, used != FALSE);
    used = -1;
    EXPECT_EQ(HexBytes(r.noBestFit), HexBytes(Narrow(r.codePage, WC_NO_BEST_FIT_CHARS, r.wide, &used)));
    EXPECT_EQ(r.bestFit != r.noBestFit || r.usedDefault, used != FALSE);
    // The machine's own narrow calls convert the same way.
    EXPECT_EQ(HexBytes(r.bestFit), HexBytes(sim::WideToAnsi(r.wide, r.codePage)));
}

INSTANTIATE_TEST_SUITE_P(Rows, NarrowForm, ::testing::Values(
    NarrowRow{"FullWidthReverseSolidus1252", 1252, u"..\uFF3Cx", "..\\x", false, "..?x"},
    NarrowRow{"FullWidthSolidus1252", 1252, u"\uFF0F", "/", false, "?"},
    NarrowRow{"FullWidthColon1252", 1252, u"C\uFF1A", "C:", false, "C?"},
    NarrowRow{"SetMinus1252", 1252, u"\u2216", "\\", false, "?"},
    NarrowRow{"LatinExtended1252", 1252, u"\u0141\u00F3d\u017A", "L\xF3" "dz", false, "?\xF3" "d?"},
    NarrowRow{"NoFormAndASurrogatePair1252", 1252, u"a\u3042\U0001F600", "a???", true, "a???"},
    NarrowRow{"YenSign932", 932, u"\u00A5", "\x5C", false, "?"},
    NarrowRow{"FullWidthReverseSolidus932", 932, u"\uFF3C", "\x81\x5F", false, "\x81\x5F"},
    NarrowRow{"AccentedLatin932", 932, u"\u00E9", "e", false, "?"},
    NarrowRow{"IbmExtensionPreferred932", 932, u"\u7E8A", "\xFA\x5C", false, "\xFA\x5C"},
    NarrowRow{"IdeographicSpace932", 932, u"\u3000", "\x81\x40", false, "\x81\x40"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- code page 932: double-byte characters both ways ----

struct DoubleByteRow {
    const char* name;
    std::string bytes;
    std::u16string wide;
};
class DoubleByte : public Convert, public ::testing::WithParamInterface<DoubleByteRow> {};

TEST_P(DoubleByte, RoundTrips) {
    const DoubleByteRow& r = GetParam();
    m.system.ansiCodePage = 932;
    WCHAR wide[32] = {};
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, r.bytes.data(), static_cast<int>(r.bytes.size()),
                                      wide, 32);
    EXPECT_EQ(r.wide, std::u16string(wide, n > 0 ? static_cast<size_t>(n) : 0));
    BOOL used = -1;
    EXPECT_EQ(HexBytes(r.bytes), HexBytes(Narrow(CP_ACP, WC_NO_BEST_FIT_CHARS, r.wide, &used)));
    EXPECT_FALSE(used);
    EXPECT_EQ(HexBytes(r.bytes), HexBytes(sim::WideToAnsi(sim::AnsiToWide(r.bytes, 932), 932)));
}

INSTANTIATE_TEST_SUITE_P(Rows, DoubleByte, ::testing::Values(
    // ソ, 表, 能 and 十: trail byte 0x5C, the byte of a backslash.
    DoubleByteRow{"TrailByte5C", "\x83\x5C\x95\x5C\x94\x5C\x8F\x5C", u"\u30BD\u8868\u80FD\u5341"},
    DoubleByteRow{"Chi", "\x83\x60", u"\u30C1"},
    DoubleByteRow{"JapaneseName", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B.txt",
                  u"\u65E5\u672C\u8A9E\u306E\u30D5\u30A1\u30A4\u30EB.txt"},
    DoubleByteRow{"UserDefinedArea", "\xF0\x40", u"\uE000"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- MultiByteToWideChar: bytes that are no character ----

struct InvalidRow {
    const char* name;
    UINT codePage;
    std::string bytes;
    std::u16string lenient;   // without MB_ERR_INVALID_CHARS
};
class NoCharacter : public Convert, public ::testing::WithParamInterface<InvalidRow> {};

TEST_P(NoCharacter, StrictRefusesAndDefaultReplaces) {
    const InvalidRow& r = GetParam();
    WCHAR wide[16] = {};
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(r.codePage, MB_ERR_INVALID_CHARS, r.bytes.data(),
                                     static_cast<int>(r.bytes.size()), wide, 16));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    const int n = MultiByteToWideChar(r.codePage, 0, r.bytes.data(), static_cast<int>(r.bytes.size()), wide, 16);
    EXPECT_EQ(r.lenient, std::u16string(wide, n > 0 ? static_cast<size_t>(n) : 0));
}

INSTANTIATE_TEST_SUITE_P(Rows, NoCharacter, ::testing::Values(
    InvalidRow{"UnassignedPairAndLeadByteAtTheEnd", 932, "\x85\x40" "a\x81", u"\u30FB" "a\u30FB"},
    InvalidRow{"LeadByteBeforeZero", 932, std::string("\x81\0x", 3), std::u16string(u"\u30FB\0x", 3)},
    InvalidRow{"SingleByteA0", 932, "\xA0", u"\uF8F0"},
    InvalidRow{"Utf8LoneContinuationByte", CP_UTF8, "a\x80", u"a\uFFFD"},
    InvalidRow{"Utf8ContinuationAfterACompleteSequence", CP_UTF8, "\xC3\xA9\x80", u"\u00E9\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- UTF-8 both ways: each length of sequence at its bounds ----

struct Utf8Row {
    const char* name;
    std::u16string wide;
    std::string bytes;
};
class Utf8Form : public Convert, public ::testing::WithParamInterface<Utf8Row> {};

TEST_P(Utf8Form, RoundTrips) {
    const Utf8Row& r = GetParam();
    EXPECT_EQ(HexBytes(r.bytes), HexBytes(Narrow(CP_UTF8, WC_ERR_INVALID_CHARS, r.wide, nullptr)));
    WCHAR wide[32] = {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, r.bytes.data(), static_cast<int>(r.bytes.size()),
                                      wide, 32);
    EXPECT_EQ(r.wide, std::u16string(wide, n > 0 ? static_cast<size_t>(n) : 0));
    // The machine keeps names and journal lines in UTF-8 the same way.
    EXPECT_EQ(HexBytes(r.bytes), HexBytes(sim::WideToUtf8(r.wide)));
    EXPECT_EQ(r.wide, sim::Utf8ToWide(r.bytes));
}

INSTANTIATE_TEST_SUITE_P(Rows, Utf8Form, ::testing::Values(
    Utf8Row{"OneByte", u"a\u007F", "a\x7F"},
    Utf8Row{"TwoBytes", u"\u0080\u00C0\u00E9\u07FF", "\xC2\x80\xC3\x80\xC3\xA9\xDF\xBF"},
    Utf8Row{"ThreeBytes", u"\u0800\u3042\uFFFF", "\xE0\xA0\x80\xE3\x81\x82\xEF\xBF\xBF"},
    Utf8Row{"FourBytesFromASurrogatePair", u"\U00010000\U0001F600\U0010FFFF",
            "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Convert, AHighSurrogateAtTheEndOfTheInputIsUnpaired) {
    // The low surrogate after it lies outside the count the caller gave.
    const char16_t pair[] = u"\U00010000";
    EXPECT_EQ(HexBytes("\xEF\xBF\xBD"), HexBytes(Narrow(CP_UTF8, 0, std::u16string(pair, 1), nullptr)));
    char narrow[8];
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pair, 1, narrow, 8, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
}

TEST_F(Convert, AUtf8SequenceCutByTheCountIsIncomplete) {
    // The byte that would complete it lies outside the count the caller gave.
    WCHAR wide[4] = {};
    EXPECT_EQ(1, MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", 1, wide, 4));
    EXPECT_EQ(std::u16string(u"\uFFFD"), std::u16string(wide, 1));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", 1, wide, 4));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
}

TEST_F(Convert, ADoubleByteDefaultCharacterIsWrittenWhole) {
    char narrow[8] = {};
    BOOL used = FALSE;
    ASSERT_EQ(4, WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, u"a\u00E9b", 3, narrow, 8, "\x81\x45", &used));
    EXPECT_EQ(HexBytes("a\x81\x45" "b"), HexBytes(std::string(narrow, 4)));
    EXPECT_TRUE(used);
}

TEST_F(Convert, AShortBufferGetsNoHalfOfADoubleByteCharacter) {
    char narrow[3] = {'x', 'x', 'x'};
    EXPECT_EQ(4, WideCharToMultiByte(932, 0, u"\u8868\u80FD", 2, nullptr, 0, nullptr, nullptr));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0, WideCharToMultiByte(932, 0, u"\u8868\u80FD", 2, narrow, 3, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(HexBytes("\x95\x5Cx"), HexBytes(std::string(narrow, 3)));
}

// ---- CharLowerBuffA and CharUpperBuffA through UTF-16 ----

struct CaseRow {
    const char* name;
    UINT codePage;
    std::string text;
    std::string lower;
    std::string upper;
};
class CaseMapping : public Convert, public ::testing::WithParamInterface<CaseRow> {};

TEST_P(CaseMapping, IsTheCodePagesOwn) {
    const CaseRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    std::string lower = r.text, upper = r.text;
    EXPECT_EQ(static_cast<DWORD>(r.text.size()), CharLowerBuffA(&lower[0], static_cast<DWORD>(lower.size())));
    EXPECT_EQ(static_cast<DWORD>(r.text.size()), CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size())));
    EXPECT_EQ(HexBytes(r.lower), HexBytes(lower));
    EXPECT_EQ(HexBytes(r.upper), HexBytes(upper));
}

INSTANTIATE_TEST_SUITE_P(Rows, CaseMapping, ::testing::Values(
    // A lead byte at the end is no character; its byte stays.
    CaseRow{"FullWidthLetters932", 932, "\x82\x60\x82\x81\x83", "\x82\x81\x82\x81\x83", "\x82\x60\x82\x60\x83"},
    CaseRow{"Cyrillic932", 932, "\x84\x47", "\x84\x77", "\x84\x47"},
    CaseRow{"NoCharacterBecomesTheDefault932", 932, "\x85\x40", "\x81\x45", "\x81\x45"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Convert, AMachineFileWithACodePageItHasNoTableForIsRefused) {
    sim::Machine other;
    EXPECT_THROW(other.LoadJson(R"({"system": {"ansiCodePage": 437}})"), std::runtime_error);
    other.LoadJson(R"({"system": {"ansiCodePage": 932}})");
    EXPECT_EQ(932u, other.system.ansiCodePage);
}

// ---- the narrow search lists what the name's best fit makes of it ----

TEST_F(Convert, NarrowSearchListsAFullWidthReverseSolidusAsABackslash) {
    m.files.WriteText(u8"C:\\Logs\\..\uFF3C..\uFF3Cvictim.txt", "x");
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\Logs\\*.txt", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_STREQ("..\\..\\victim.txt", d.cFileName);
    FindClose(h);
}

TEST_F(Convert, NarrowSearchOnCodePage932ListsAYenSignAsByte5C) {
    m.system.ansiCodePage = 932;
    m.files.WriteText(u8"C:\\Logs\\..\u00A5victim.txt", "x");
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("C:\\Logs\\*.txt", &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_STREQ("..\x5Cvictim.txt", d.cFileName);
    FindClose(h);
}

}  // namespace
