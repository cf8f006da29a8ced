// The printf subset the programs format their command lines and trace with.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/textformat.h"

namespace {

struct FormatCase {
    const char* name;
    std::string got;
    const char* expected;
};

// A format the compiler does not check, for the rows outside the subset.
std::string Unchecked(const char* pszFormat) { return FormatText(pszFormat, 0); }

class TextFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextFormat, FormatsAsPrintfDoes) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(c.expected, c.got) << c.name << ": got \"" << c.got << "\", expected \"" << c.expected << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFormat,
    ::testing::Values(
        FormatCase{"PlainText", FormatText("no conversions"), "no conversions"},
        FormatCase{"Strings", FormatText("%s\\printui.dll,PrintUIEntry /m \"%s\" %s", "C:\\Windows\\system32", "K", "x"),
                   "C:\\Windows\\system32\\printui.dll,PrintUIEntry /m \"K\" x"},
        FormatCase{"NullString", FormatText("[%s]", static_cast<const char*>(nullptr)), "[(null)]"},
        FormatCase{"MultibyteKept", FormatText("%s", "\x83\x5c\x83\x41"), "\x83\x5c\x83\x41"},
        FormatCase{"Percent", FormatText("100%% %d%%", 5), "100% 5%"},
        FormatCase{"Signed", FormatText("[%d] [%i] [%d]", 0, -17, INT_MIN), "[0] [-17] [-2147483648]"},
        FormatCase{"Unsigned", FormatText("%u", 4294967295u), "4294967295"},
        FormatCase{"HexZeroPadded", FormatText("GLE=0x%08x", 0x1fu), "GLE=0x0000001f"},
        FormatCase{"HexUpper", FormatText("%X %x", 0xBEEFu, 0xBEEFu), "BEEF beef"},
        FormatCase{"Width", FormatText("[%5d][%-5d][%05d][%-4s][%4s]", 42, 42, -42, "ab", "ab"),
                   "[   42][42   ][-0042][ab  ][  ab]"},
        FormatCase{"NegativeInWidth", FormatText("[%5d][%-5d]", -42, -42), "[  -42][-42  ]"},
        FormatCase{"WidthOfNines", FormatText("[%9d][%-19s]", 7, "x"), "[        7][x                  ]"},
        // Upper-case hexadecimal as wide as a pointer, as the Windows runtime writes it.
        FormatCase{"Pointer", FormatText("[%p][%d]", reinterpret_cast<void*>(0xAB12), 5),
                   sizeof(void*) == 8 ? "[000000000000AB12][5]" : "[0000AB12][5]"},
        // Wider than the pad written at a time: the pad goes out in pieces.
        FormatCase{"WidePad", FormatText("[%40d][%-20s][%033u]", 7, "x", 9u),
                   "[                                       7][x                   ][000000000000000000000000000000009]"},
        FormatCase{"LongLong", FormatText("%lld %llu %llx", -5000000000LL, 18446744073709551615ULL, 0x123456789ULL),
                   "-5000000000 18446744073709551615 123456789"},
        FormatCase{"SizeT", FormatText("%zu", static_cast<size_t>(123456)), "123456"},
        FormatCase{"Char", FormatText("%c%c", 'o', 'k'), "ok"},
        FormatCase{"TrailingPercent", Unchecked("abc%"), "abc%"},
        FormatCase{"FloatKeptAsWritten", Unchecked("[%.2f]"), "[%.2f]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every row above is what the C library's printf gives; this pins that for
// the rows whose expected text could be mistyped.
TEST(TextFormatAgainstPrintf, SameAsTheLibrary) {
    char sz[128];
    std::snprintf(sz, sizeof(sz), "[%5d][%-5d][%05d][%08x][%-4s][%4s][%u]", 42, 42, -42, 0x1fu, "ab", "ab", 7u);
    const std::string strOurs =
        FormatText("[%5d][%-5d][%05d][%08x][%-4s][%4s][%u]", 42, 42, -42, 0x1fu, "ab", "ab", 7u);
    EXPECT_EQ(std::string(sz), strOurs) << "got \"" << strOurs << "\", expected \"" << sz << "\"";
}

}  // namespace
