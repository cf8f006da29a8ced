// The trace's lines: what one holds, how it is bounded and cut, that
// neither a failing output nor a failing message lookup changes the caller's
// last error, and each line's entry in SetupAPI's application log.
#include <string>
#include <vector>

#include "platform/trace.h"
#include "platform/traceline.h"
#include "platform/widestring.h"
#include "app_log.h"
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
    ResultCase{"LargestCodeInDecimal", 0, 0xFFFFu, "result 0, error 65535 (no system text)"},
    ResultCase{"SmallestCodeInHex", 0, 0x10000u, "result 0, error 0x00010000 (no system text)"},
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
    EXPECT_EQ(511u, line.size());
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

// The text a line is given ends at its count or at its zero, whichever
// comes first: a double-byte character that the count cuts in two goes in
// as a lone lead byte ('?'), never with the byte after the count. A null
// pointer adds nothing.
TEST_F(TraceLines, TextEndsAtItsCountAndANullAddsNothing) {
    m.system.ansiCodePage = 932;
    CTraceLine line("tool");
    line.Append("[\x83\x41]", 2);
    line.Append(static_cast<const char*>(nullptr));
    line.Append(nullptr, 5);
    line.AppendWide(nullptr);
    line.Append("]");
    EXPECT_EQ("tool " CA_PROJECT_VERSION ": [?]", std::string(line.Text()));
    EXPECT_EQ(std::string(line.Text()).size(), line.Length());
}

// Printable ASCII goes in as it is, from narrow and from UTF-16 text; below
// it and DEL become '?', and so does every UTF-16 character above it, so
// that the line reads the same in every code page.
TEST_F(TraceLines, PrintableAsciiAloneGoesInAsItIs) {
    CTraceLine line("tool");
    line.Append("[\x1F \x7E\x7F\xE9]");
    line.AppendWide(CA_W("[\x1F \x7E\x7F\x80\u00E9]"));
    EXPECT_EQ("tool " CA_PROJECT_VERSION ": [? ~?\xE9][? ~???]", std::string(line.Text()));
}

// A UTF-16 text too long for the line is cut there and marked, as a narrow one is.
TEST_F(TraceLines, LongWideTextIsCutAndMarked) {
    CTraceLine line("tool");
    line.AppendWide(WideString(2000, CA_W("x")[0]).c_str());
    const std::string text = line.Text();
    EXPECT_EQ(511u, line.Length());
    EXPECT_EQ(511u, text.size());
    EXPECT_EQ("x...", text.substr(text.size() - 4));
}

// In code page 932 a lead byte takes the next byte with it only when that
// is a trail byte (0x40 to 0xFC but 0x7F); otherwise the lead byte stands
// for no character ('?') and the next byte is judged on its own.
struct PairCase {
    const char* name;
    const char* text;
    const char* expected;
};
class TraceDoubleByte : public TraceLines, public ::testing::WithParamInterface<PairCase> {};

TEST_P(TraceDoubleByte, KeepsAPairOnlyWithATrailByte) {
    const PairCase& c = GetParam();
    m.system.ansiCodePage = 932;
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    Trace("[%s]", c.text);
    EXPECT_EQ(std::string("[") + c.expected + "]", Stages().at(0));
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceDoubleByte, ::testing::Values(
    PairCase{"LowestTrailByte", "\x81\x40", "\x81\x40"},
    PairCase{"BelowTheTrailBytes", "\x83\x3F", "??"},
    PairCase{"Delete", "\x83\x7F", "??"},
    PairCase{"TrailByteAfterDelete", "\x83\x80", "\x83\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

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

// ---- SetupAPI's application log ----

TEST_F(TraceLines, EachLineIsAVendorEntryWithTheTimeItWasWritten) {
    m.system.SetLocalTime(2024, 5, 6, 10, 11, 12, 345);
    std::vector<std::string> args{"C:\\ca\\tool.exe", "100%s"};
    std::vector<char*> argv{args[0].data(), args[1].data()};
    TraceStart("tool", 2, argv.data());
    Sleep(1500);
    Trace("found \"%s\"", "50%d");
    TraceExit(3);
    const auto entries = app_log::Entries(m);
    const auto lines = trace_lines::Lines(m);
    ASSERT_EQ(3u, entries.size()) << trace_lines::Text(trace_lines::AppLogEntries(m));
    ASSERT_EQ(3u, lines.size());
    const char* times[] = {"2024/05/06 10:11:12.345", "2024/05/06 10:11:13.845", "2024/05/06 10:11:13.845"};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ("     ", entries[i].prefix) << i;
        EXPECT_EQ(times[i], entries[i].time) << i;
        EXPECT_EQ("...: ", entries[i].category) << i;
        EXPECT_EQ(lines[i], entries[i].message) << "the debugger's line, whole";
    }
    EXPECT_EQ("tool " CA_PROJECT_VERSION ": start: \"100%s\"", entries[0].message);
    // setupapi by its full path in the system folder; each line handed over
    // as an argument of "%s", never as the format.
    EXPECT_EQ("LoadLibraryA(\"C:\\Windows\\system32\\setupapi.dll\") = ok", m.Calls("LoadLibraryA").at(0)->Text());
    for (const auto* c : m.Calls("SetupWriteTextLog")) {
        EXPECT_EQ((std::vector<std::string>{"0x0", "0x80000000"}), std::vector<std::string>(c->args.begin(), c->args.begin() + 2))
            << "LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR: " << c->Text();
        EXPECT_EQ("\"%s\"", c->args.at(3)) << c->Text();
    }
    EXPECT_EQ(1u, m.CountCalls("FreeLibrary")) << "the exit line closes the log";
}

// The level a line is filed at: a stage, a warning when its call answered
// an error, or what the caller says it is.
struct LevelCase {
    const char* name;
    void (*emit)();
    const char* prefix;
    const char* flags;   // as the journal shows them
};
class TraceLevels : public TraceLines, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(TraceLevels, FileTheLineAtItsLevel) {
    const LevelCase& c = GetParam();
    TraceStart("tool", 0, nullptr);
    m.ClearJournal();
    c.emit();
    const auto entries = app_log::Entries(m);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(c.prefix, entries[1].prefix) << entries[1].message;
    ASSERT_EQ(1u, m.CountCalls("SetupWriteTextLog"));
    EXPECT_EQ(c.flags, m.Calls("SetupWriteTextLog")[0]->args.at(2)) << "the level with TXTLOG_TIMESTAMP";
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceLevels, ::testing::Values(
    LevelCase{"Stage", [] { Trace("found"); }, "     ", "0x10004"},
    LevelCase{"CallDone", [] { TraceResult(1, 0, "open"); }, "     ", "0x10004"},
    LevelCase{"CallAnsweredAnError", [] { TraceResult(0, ERROR_ACCESS_DENIED, "open"); }, "!    ", "0x10002"},
    LevelCase{"StatusSuccess", [] { TraceStatus(ERROR_SUCCESS, "open"); }, "     ", "0x10004"},
    LevelCase{"StatusError", [] { TraceStatus(ERROR_FILE_NOT_FOUND, "open"); }, "!    ", "0x10002"},
    LevelCase{"ExpectedError", [] { TraceResultAs(TraceLevel::Stage, 0, ERROR_INVALID_FUNCTION, "switch"); }, "     ",
              "0x10004"},
    LevelCase{"JobLeftUndone", [] { TraceResultAs(TraceLevel::Error, 0, ERROR_ACCESS_DENIED, "delete"); }, "!!!  ",
              "0x10001"},
    LevelCase{"WarningWithoutError", [] { TraceResultAs(TraceLevel::Warning, 1, 0, "marked"); }, "!    ", "0x10002"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the lines of a run, from its start line to its exit line, go to the
// log: one before the start or after the exit goes to the debugger alone.
TEST_F(TraceLines, LinesOutsideARunReachTheDebuggerAlone) {
    Trace("before");
    TraceStart("tool", 0, nullptr);
    TraceExit(0);
    Trace("after");
    EXPECT_EQ((std::vector<std::string>{"before", "start:", "exit code 0", "after"}), Stages());
    EXPECT_EQ(app_log::AsFiled({"start:", "exit code 0"}), app_log::Filed(m, "tool"));
}

// Wherever the log cannot be opened (no such export, as in Wine 8's
// setupapi; setupapi or the system folder not found), each line still
// reaches the debugger, the last error is the caller's, and nothing is
// left loaded (the fixture's end checks it).
struct OpenCase {
    const char* name;
    void (*setup)(sim::Machine&);
};
class TraceLogUnavailable : public TraceLines, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(TraceLogUnavailable, LeavesTheLinesToTheDebugger) {
    GetParam().setup(m);
    SetLastError(0xDEADBEEF);
    TraceStart("tool", 0, nullptr);
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
    EXPECT_EQ(0, m.process.libraryLoads["setupapi.dll"])
        << "setupapi is not held through a run that cannot write its log" << Journal();
    TraceResult(0, ERROR_FILE_NOT_FOUND, "open");
    TraceExit(0);
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
    EXPECT_EQ(3u, trace_lines::Lines(m).size());
    EXPECT_EQ(0u, m.CountCalls("SetupWriteTextLog"));
    EXPECT_FALSE(m.files.Exists(sim::ApplicationLogPath(m.system)));
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceLogUnavailable, ::testing::Values(
    OpenCase{"NoSuchExport", [](sim::Machine& machine) { machine.system.hasSetupWriteTextLog = false; }},
    OpenCase{"LookupFails", [](sim::Machine& machine) { machine.Fail("GetProcAddress", ERROR_PROC_NOT_FOUND); }},
    OpenCase{"SetupApiNotFound", [](sim::Machine& machine) { machine.Fail("LoadLibraryA", ERROR_MOD_NOT_FOUND); }},
    OpenCase{"NoSystemFolder", [](sim::Machine& machine) { machine.Fail("GetSystemDirectoryA", ERROR_ACCESS_DENIED); }}),
    [](const auto& info) { return std::string(info.param.name); });

// setupapi's full path must fit in MAX_PATH with its zero: a system folder
// that leaves just that room opens the log, one a byte longer does not.
struct FolderRoomCase {
    const char* name;
    size_t cchSystemFolder;
    bool opened;
};
class TraceLogFolder : public TraceLines, public ::testing::WithParamInterface<FolderRoomCase> {};

TEST_P(TraceLogFolder, OpensTheLogOnlyWhereItsPathFits) {
    const FolderRoomCase& c = GetParam();
    const std::string strSystem32 = "\\system32";
    m.system.windowsDirectory = "C:\\" + std::string(c.cchSystemFolder - 3 - strSystem32.size(), 'w');
    const std::string strPath = m.system.windowsDirectory + strSystem32 + "\\setupapi.dll";
    TraceStart("tool", 0, nullptr);
    TraceExit(0);
    EXPECT_EQ(c.opened ? 1u : 0u, m.CountCalls("LoadLibraryA")) << strPath.size() << " characters" << Journal();
    EXPECT_EQ(c.opened ? 2u : 0u, m.CountCalls("SetupWriteTextLog")) << Journal();
    if (c.opened) {
        EXPECT_EQ("\"" + strPath + "\"", m.Calls("LoadLibraryA").at(0)->args.at(0));
    }
    EXPECT_EQ(2u, trace_lines::Lines(m).size()) << "the debugger has both lines either way";
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceLogFolder, ::testing::Values(
    FolderRoomCase{"PathFillsTheBuffer", MAX_PATH - 14, true},
    FolderRoomCase{"PathOneByteTooLong", MAX_PATH - 13, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A start closes the log a run before it left open, and the exit line
// closes it; a setupapi that will not be freed changes nothing for the
// caller either time.
TEST_F(TraceLines, StartAndExitKeepTheLastErrorWhenSetupApiIsNotFreed) {
    TraceStart("tool", 0, nullptr);
    m.Fail("FreeLibrary", ERROR_INVALID_HANDLE);
    SetLastError(0xDEADBEEF);
    TraceStart("tool", 0, nullptr);
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "after the start, got last error " << GetLastError();
    EXPECT_EQ(7, TraceExit(7));
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "after the exit, got last error " << GetLastError();
    ASSERT_EQ(2u, m.CountCalls("FreeLibrary")) << Journal();
    // The module stays loaded where the system refuses to free it; that is
    // the fault's doing, not a leak of the trace.
    m.process.libraryLoads.clear();
}

// An entry that SetupAPI does not write changes nothing for the caller.
TEST_F(TraceLines, AFailingEntryKeepsTheLastErrorAndTheNextOneIsWritten) {
    TraceStart("tool", 0, nullptr);
    m.Fail("SetupWriteTextLog", ERROR_ACCESS_DENIED, 1);   // the next one
    SetLastError(0xDEADBEEF);
    Trace("lost");
    EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
    Trace("kept");
    TraceExit(0);
    EXPECT_EQ(app_log::AsFiled({"start:", "kept", "exit code 0"}), app_log::Filed(m, "tool"));
    EXPECT_EQ((std::vector<std::string>{"start:", "lost", "kept", "exit code 0"}), Stages()) << "the debugger has them all";
}

}  // namespace
