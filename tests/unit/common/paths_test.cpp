// Splitting and judging paths in code pages 1252 and 932: only single-byte
// separators and colons count; the trail byte 0x5C of a double-byte
// character is no backslash.
#include <string>
#include <vector>

#include "platform/paths.h"
#include "sim_test.h"

namespace {

class Paths : public SimTest {};

std::string Joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += "[" + p + "]";
    return s;
}

struct SplitRow {
    const char* name;
    UINT codePage;
    const char* path;
    const char* parts;   // each component in brackets
    const char* last;
};
class SplitRows : public Paths, public ::testing::WithParamInterface<SplitRow> {};

TEST_P(SplitRows, SplitsAtSingleByteSeparatorsOnly) {
    const SplitRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    const std::string got = Joined(SplitPath(r.path));
    EXPECT_EQ(r.parts, got) << "got " << got << ", expected " << r.parts;
    EXPECT_EQ(r.last, LastPathComponent(r.path)) << "last component";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplitRows,
    ::testing::Values(SplitRow{"Plain", 1252, "a\\b", "[a][b]", "b"},
                      SplitRow{"ForwardSlash", 1252, "a/b", "[a][b]", "b"},
                      SplitRow{"EmptyEnds", 1252, "\\a\\", "[][a][]", ""},
                      SplitRow{"Empty", 1252, "", "[]", ""},
                      SplitRow{"InfPath", 1252, "C:\\Windows\\inf\\oem9.inf", "[C:][Windows][inf][oem9.inf]", "oem9.inf"},
                      SplitRow{"TrailByteBackslash932", 932, "a\\\x95\x5C", "[a][\x95\x5C]", "\x95\x5C"},
                      SplitRow{"TrailByteBackslash1252", 1252, "a\\\x95\x5C", "[a][\x95][]", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Paths, EndsWithBackslashOnlyAtASingleByteBackslash) {
    m.system.ansiCodePage = 932;
    EXPECT_TRUE(EndsWithBackslash("C:\\"));
    EXPECT_TRUE(EndsWithBackslash("\\\\srv\\\x95\x5C\\"));
    EXPECT_FALSE(EndsWithBackslash("C:\\\x95\x5C")) << "trail byte";
    EXPECT_FALSE(EndsWithBackslash("C:/"));
    EXPECT_FALSE(EndsWithBackslash(""));
    m.system.ansiCodePage = 1252;
    EXPECT_TRUE(EndsWithBackslash("C:\\\x95\x5C"));
}

struct JudgeRow {
    const char* name;
    UINT codePage;
    const char* text;
    bool folderBelow;
    bool plainFileName;
};
class JudgeRows : public Paths, public ::testing::WithParamInterface<JudgeRow> {};

TEST_P(JudgeRows, TellsNamesThatStayInPlace) {
    const JudgeRow& r = GetParam();
    m.system.ansiCodePage = r.codePage;
    EXPECT_EQ(r.folderBelow, IsFolderBelow(r.text)) << "folder below: \"" << r.text << "\"";
    EXPECT_EQ(r.plainFileName, IsPlainFileName(r.text)) << "plain file name: \"" << r.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JudgeRows,
    ::testing::Values(JudgeRow{"Name", 1252, "kestratm", true, true},
                      JudgeRow{"TwoLevels", 1252, "kestra\\tm", true, false},
                      JudgeRow{"Empty", 1252, "", false, false},
                      JudgeRow{"Rooted", 1252, "\\kestra", false, false},
                      JudgeRow{"Drive", 1252, "C:kestra", false, false},
                      JudgeRow{"Stream", 1252, "kestra.dll:x", false, false},
                      JudgeRow{"Parent", 1252, "..", false, false},
                      JudgeRow{"ParentInside", 1252, "a\\..\\b", false, false},
                      JudgeRow{"DotsAndSpaces", 1252, ". .", false, false},
                      JudgeRow{"DottedName", 1252, "v1.2", true, true},
                      JudgeRow{"TrailByteBackslash932", 932, "\x95\x5C", true, true},
                      JudgeRow{"TrailByteBackslash1252", 1252, "\x95\x5C", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
