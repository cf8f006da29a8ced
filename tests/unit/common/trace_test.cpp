// The trace's lines: what one holds, how it is bounded and cut, and that
// neither a failing output nor a failing message lookup changes the caller's
// last error.
#include <string>
#include <vector>

#include "platform/trace.h"
#include "platform/traceline.h"
#include "sim_test.h"
#include "trace_lines.h"

namespace {

class TraceLines : public SimTest {
protected:
    // Every run of a test ends as a program's does, with its exit line,
    // which closes SetupAPI's application log again.
    void TearDown() override {
        TraceExit(0);
        SimTest::TearDown();
    }
    std::vector<std::string> Stages() const { return trace_lines::Stages(m, "tool"); }
    // The one line of the run, whole.
    std::string OnlyLine() const {
        const auto lines = trace_lines::Lines(m);
        return lines.size() == 1 ? lines[0] : "got " + std::to_string(lines.size()) + " lines";
    }
};

TEST_F(TraceLines, StartQuotesEachArgumentAfterTheProgramsPath) {
    std::vector<std::string> args{"C:\\ca\\tool.exe", "Kestra QLX420", "", "C:\\pkg\\k.inf"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    TraceStart("tool", static_cast<int>(argv.size()), argv.data());
    TraceStart("tool", 1, nullptr);   // no vector at all
    EXPECT_EQ((std::vector<std::string>{"start: \"Kestra QLX420\" \"\" \"C:\\pkg\\k.inf\"", "start:"}), Stages());
    EXPECT_EQ(0u, trace_lines::Lines(m)[0].rfind("tool " CA_PROJECT_VERSION ": ", 0)) << trace_lines::Lines(m)[0];
}

struct ResultCase {
    const char* name;
    long result;
    DWORD error;
    const char* expected;
};
class TraceResults : public TraceLines, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(TraceResults, CarryTheErrorAndTheSystemsTextOnOneLine) {
    const ResultCase& c = GetParam();
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    TraceResult(c.result, c.error, "delete \"%s\"", "POS-1");
    EXPECT_EQ(std::string("tool " CA_PROJECT_VERSION ": delete \"POS-1\": ") + c.expected, OnlyLine());
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceResults, ::testing::Values(
    ResultCase{"Success", 1, 0, "result 1, error 0"},
    ResultCase{"KnownError", 0, ERROR_ACCESS_DENIED, "result 0, error 5 (Access is denied.)"},
    ResultCase{"RegistryStatus", 2, ERROR_FILE_NOT_FOUND,
               "result 2, error 2 (The system cannot find the file specified.)"},
    ResultCase{"NoText", 0, 4321, "result 0, error 4321 (no system text)"},
    ResultCase{"SetupApiCodeInHex", 0, 0xE0000203u, "result 0, error 0xE0000203 (no system text)"},
    ResultCase{"NegativeResult", -1, 0, "result -1, error 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceLines, ExitLineReturnsTheCode) {
    TraceStart("tool", 0, nullptr);
    EXPECT_EQ(1603, TraceExit(1603));
    EXPECT_EQ("exit code 1603", Stages().back());
}

// A line break or another control character in a name would split or
// garble the line; it is written as '?'.
TEST_F(TraceLines, ControlCharactersBecomeQuestionMarks) {
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    Trace("name \"%s\"", "a\r\nb\tc\x7F" "d");
    EXPECT_EQ("name \"a??b?c?d\"", Stages().at(0));
}

// A line holds at most 511 bytes; a longer one is cut and ends in "...".
TEST_F(TraceLines, LongLineIsCutAndMarked) {
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    Trace("%s", std::string(2000, 'x').c_str());
    const std::string line = OnlyLine();
    EXPECT_EQ(CTraceLine::kLineBytes - 1, line.size());
    EXPECT_EQ("...", line.substr(line.size() - 3));
    EXPECT_EQ(std::string(20, 'x'), line.substr(line.size() - 23, 20));
}

// In code page 932 the cut never splits a double-byte character: wherever
// the bound falls, the text before the mark is whole characters.
TEST_F(TraceLines, CutKeepsDoubleByteCharactersWhole) {
    m.system.ansiCodePage = 932;
    TraceStart("tool", 0, nullptr);
    std::string katakana;
    for (int i = 0; i < 400; ++i) katakana += "\x83\x41";   // 0x41 reads as 'A' on its own
    for (const char* pszLead : {"", "x"}) {
        m.ClearJournal();
        Trace("%s%s", pszLead, katakana.c_str());
        const std::string line = OnlyLine();
        ASSERT_EQ("...", line.substr(line.size() - 3)) << "lead \"" << pszLead << "\"";
        const std::string body = line.substr(0, line.size() - 3);
        size_t i = 0;
        while (i < body.size()) i += IsDBCSLeadByte(static_cast<BYTE>(body[i])) ? 2 : 1;
        EXPECT_EQ(body.size(), i) << "the last character is cut in two, lead \"" << pszLead << "\"";
        EXPECT_LE(line.size(), CTraceLine::kLineBytes - 1);
    }
}

// A lead byte with no trail byte after it stands for no character.
TEST_F(TraceLines, LoneLeadByteIsWrittenAsQuestionMark) {
    m.system.ansiCodePage = 932;
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    Trace("[%s][%s]", "a\x83", "\x83\n");
    EXPECT_EQ("[a?][??]", Stages().at(0));
}

// The caller's last error is what it was, whether the output and the
// message lookup work or fail; a failed lookup leaves "no system text".
struct FaultCase {
    const char* name;
    const char* call;
    const char* expected;   // the stage as shown; "" when nothing is shown
};
class TraceFaults : public TraceLines, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TraceFaults, KeepTheLastErrorAndChangeNothingElse) {
    const FaultCase& c = GetParam();
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    if (*c.call) m.Fail(c.call, ERROR_ACCESS_DENIED);
    SetLastError(0xDEADBEEF);
    TraceResult(0, ERROR_FILE_NOT_FOUND, "open");
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
    Trace("found %d", 3);
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
    std::vector<std::string> expected;
    if (*c.expected) expected = {c.expected, "found 3"};
    EXPECT_EQ(expected, Stages());
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceFaults, ::testing::Values(
    FaultCase{"NoFault", "", "open: result 0, error 2 (The system cannot find the file specified.)"},
    FaultCase{"LookupFails", "FormatMessageA", "open: result 0, error 2 (no system text)"},
    FaultCase{"OutputFails", "OutputDebugStringA", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
