// The ANSI multibyte string operations in code pages 1252 and 932: a trail
// byte is never folded, and no comparison ends inside a double-byte
// character.
#include <string>

#include "platform/mbstring.h"
#include "sim_test.h"

namespace {

class MbString : public SimTest {};

// 0x83 0x41 is one katakana character in code page 932 whose trail byte
// reads as 'A'; 0x83 0x61 is another whose trail byte reads as 'a'.
const char kKatakanaA[] = "\x83\x41";
const char kKatakanaSmall[] = "\x83\x61";

TEST_F(MbString, LowerLeavesTrailBytesIn932) {
    m.system.ansiCodePage = 932;
    std::string s = std::string("AB") + kKatakanaA + "CD\x95\x5C" "EF";
    MbLower(s);
    EXPECT_EQ(std::string("ab") + kKatakanaA + "cd\x95\x5C" "ef", s);
    EXPECT_EQ("abc", MbToLower("ABC"));
    EXPECT_EQ("", MbToLower(nullptr));
}

TEST_F(MbString, LowerFoldsAccentedLettersIn1252) {
    EXPECT_EQ("\xE0\xE9\x9A", MbToLower("\xC0\xC9\x8A"));
}

TEST_F(MbString, CharLengthSeesDoubleByteCharactersIn932Only) {
    m.system.ansiCodePage = 932;
    EXPECT_EQ(2u, MbCharLength("\x95\x5C"));
    EXPECT_EQ(1u, MbCharLength("\x95"));   // a lead byte at the end stands alone
    EXPECT_EQ(1u, MbCharLength("\\"));
    EXPECT_EQ(0u, MbCharLength(""));
    m.system.ansiCodePage = 1252;
    EXPECT_EQ(1u, MbCharLength("\x95\x5C"));
}

TEST_F(MbString, EqualIsCaseSensitiveAndWhole) {
    EXPECT_TRUE(MbEqual("Kestra QLX420", "Kestra QLX420"));
    EXPECT_FALSE(MbEqual("Kestra QLX420", "kestra QLX420"));
    EXPECT_FALSE(MbEqual("Kestra QLX420", "Kestra QLX4200"));
    EXPECT_FALSE(MbEqual("Kestra QLX4200", "Kestra QLX420"));
    EXPECT_TRUE(MbEqual(nullptr, ""));
}

struct NoCaseCase {
    const char* name;
    UINT codePage;
    const char* a;
    const char* b;
    bool equal;
};

class MbEqualNoCaseRows : public MbString, public ::testing::WithParamInterface<NoCaseCase> {};

TEST_P(MbEqualNoCaseRows, FoldsOnlyWholeCharacters) {
    const NoCaseCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.equal, MbEqualNoCase(c.a, c.b)) << "\"" << c.a << "\" vs \"" << c.b << "\"";
    EXPECT_EQ(c.equal, MbEqualNoCase(c.b, c.a)) << "swapped";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MbEqualNoCaseRows,
    ::testing::Values(NoCaseCase{"AsciiCase", 1252, "OposService", "oposSERVICE", true},
                      NoCaseCase{"Longer", 1252, "Opos", "Opos1", false},
                      NoCaseCase{"Latin1Accents", 1252, "CAF\xC9", "caf\xE9", true},
                      NoCaseCase{"TrailBytesDiffer932", 932, kKatakanaA, kKatakanaSmall, false},
                      NoCaseCase{"AsciiAroundDoubleByte932", 932, "HKCU\x83\x41X", "hkcu\x83\x41x", true},
                      NoCaseCase{"TrailBackslash932", 932, "\x95\x5C" "A", "\x95\x5C" "a", true},
                      NoCaseCase{"Empty", 1252, "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

class MbEqualDoubleByteExactRows : public MbString, public ::testing::WithParamInterface<NoCaseCase> {};

TEST_P(MbEqualDoubleByteExactRows, FoldsSingleBytesOnly) {
    const NoCaseCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.equal, MbEqualNoCaseDoubleByteExact(c.a, c.b)) << "\"" << c.a << "\" vs \"" << c.b << "\"";
    EXPECT_EQ(c.equal, MbEqualNoCaseDoubleByteExact(c.b, c.a)) << "swapped";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MbEqualDoubleByteExactRows,
    ::testing::Values(NoCaseCase{"AsciiCase", 1252, "KestraPOS", "kestrapos", true},
                      NoCaseCase{"Longer", 1252, "hkcu", "hkcu1", false},
                      NoCaseCase{"Latin1Accents", 1252, "CAF\xC9", "caf\xE9", true},
                      NoCaseCase{"SameBytesFoldIn1252", 1252, kKatakanaA, kKatakanaSmall, true},
                      NoCaseCase{"TrailBytesDiffer932", 932, kKatakanaA, kKatakanaSmall, false},
                      NoCaseCase{"AsciiAroundDoubleByte932", 932, "HKCU\x83\x41X", "hkcu\x83\x41x", true},
                      NoCaseCase{"DoubleByteIsNoLetter932", 932, "\x83\x41", "\x83" "a", false},
                      NoCaseCase{"LeadByteCutOff932", 932, "AB\x83", "ab\x83", true},
                      NoCaseCase{"Empty", 1252, "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounds of the view decide, not a terminating zero.
TEST_F(MbString, DoubleByteExactComparesWithinTheViews) {
    const char data[] = "KestraPOS\0junk";
    EXPECT_TRUE(MbEqualNoCaseDoubleByteExact(std::string_view(data, 9), "kestrapos"));
    EXPECT_FALSE(MbEqualNoCaseDoubleByteExact(std::string_view(data, sizeof data - 1), "kestrapos"));
}

struct PrefixCase {
    const char* name;
    UINT codePage;
    const char* value;
    const char* prefix;
    bool match;
};

class MbStartsWithRows : public MbString, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(MbStartsWithRows, ComparesOverThePrefixLength) {
    const PrefixCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.match, MbStartsWithNoCase(c.value, c.prefix)) << "\"" << c.value << "\" begins with \"" << c.prefix
                                                              << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MbStartsWithRows,
    ::testing::Values(PrefixCase{"OtherCase", 1252, "pos-1 (USB)", "POS-1", true},
                      PrefixCase{"Whole", 1252, "POS-1", "pos-1", true},
                      PrefixCase{"ValueShorter", 1252, "POS", "POS-1", false},
                      PrefixCase{"EmptyPrefix", 1252, "POS", "", true},
                      PrefixCase{"TrailByteNotFolded932", 932, "\x83\x41-1", "\x83\x61", false},
                      PrefixCase{"DoubleByteThenAscii932", 932, "\x83\x41-1 printer", "\x83\x41-1", true},
                      // The prefix's last byte is a lead byte: it would end inside the value's character.
                      PrefixCase{"EndsInsideACharacter932", 932, "\x83\x41", "\x83", false},
                      PrefixCase{"SameBytesIn1252", 1252, "\x83\x41", "\x83", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
