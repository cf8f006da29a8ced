// The start of a system tool: named by its full path in the system folder,
// run there with no window, waited for within the time limit (and ended
// past it), its exit code read only once it has ended, both handles
// closed, and never a look-alike from the current folder or PATH; and the
// checks of the text placed on its command line.
#include <string>
#include <vector>

#include "hostile.h"
#include "platform/childprocess.h"
#include "sim_test.h"
#include "trace_lines.h"

namespace {

const std::string kLimit = std::to_string(kToolTimeLimitMs);

class ChildProcess : public SimTest {
protected:
    // Runs pszProgram from the folder GetSystemDirectoryA names.
    ToolOutcome Run(const char* pszProgram, const std::string& strArguments) {
        std::string strFolder;
        if (!ReadSystemFolder(strFolder)) return ToolOutcome{};
        return RunSystemTool(strFolder, pszProgram, strArguments);
    }
};

TEST_F(ChildProcess, StartsTheToolByItsFullPathInTheSystemFolderHiddenAndWaitsForIt) {
    m.system.windowsDirectory = "D:\\WinNT";
    bool ended = false;
    sim::ChildScript child;
    child.effect = [&](const sim::ProcessLaunch&) { ended = true; };
    child.exitCode = 1;
    m.process.Script(child);
    const std::string arguments = "/add-driver \"C:\\Drivers\\Kestra (x64) & Co 50%\\k.inf\" /install";

    const ToolOutcome outcome = Run("pnputil.exe", arguments);
    EXPECT_EQ(ToolEnd::Exited, outcome.end) << Journal();
    EXPECT_EQ(1u, outcome.dwExitCode);

    EXPECT_TRUE(ended) << "returned before the child ended";
    ASSERT_EQ(1u, m.process.Started().size()) << Journal();
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ("D:\\WinNT\\system32\\pnputil.exe", l.applicationName);
    EXPECT_EQ("D:\\WinNT\\system32\\pnputil.exe", l.image);
    EXPECT_EQ("\"D:\\WinNT\\system32\\pnputil.exe\" " + arguments, l.commandLine);
    ASSERT_TRUE(l.hasCurrentDirectory);
    EXPECT_EQ("D:\\WinNT\\system32", l.currentDirectory);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), l.creationFlags);
    EXPECT_EQ(FALSE, l.inheritHandles);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_FALSE(l.processAttributes || l.threadAttributes);
    EXPECT_EQ(static_cast<DWORD>(sizeof(STARTUPINFOA)), l.startupCb);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    // What the tool's own split gives it: its path, then the arguments as given.
    EXPECT_EQ((std::vector<std::string>{"D:\\WinNT\\system32\\pnputil.exe", "/add-driver",
                                        "C:\\Drivers\\Kestra (x64) & Co 50%\\k.inf", "/install"}),
              hostile::SplitCommandLine(l.commandLine));

    // Wait, the exit code, then the process handle, then the thread handle.
    const int create = IndexOf("CreateProcessA");
    const int wait = IndexOf("WaitForSingleObject", create);
    const int exitCode = IndexOf("GetExitCodeProcess", wait);
    const int closeProcess = IndexOf("CloseHandle", exitCode);
    const int closeThread = IndexOf("CloseHandle", closeProcess + 1);
    ASSERT_TRUE(create >= 0 && wait > create && exitCode > wait && closeProcess > exitCode &&
                closeThread > closeProcess)
        << Journal();
    const std::string processHandle = m.journal[wait].args[0];
    EXPECT_EQ(kLimit, m.journal[wait].args[1]) << "the wait is bounded";
    EXPECT_EQ(processHandle, m.journal[exitCode].args[0]);
    EXPECT_EQ(processHandle, m.journal[closeProcess].args[0]) << "the process handle is closed first";
    EXPECT_NE(processHandle, m.journal[closeThread].args[0]);
    EXPECT_EQ("TRUE", m.journal[closeThread].result);
}

// The limit is the one constant, and a healthy run stays well inside it.
TEST(ToolTimeLimit, IsTenMinutes) { EXPECT_EQ(600000u, kToolTimeLimitMs); }

// A tool that has not ended within the limit is ended there, on the
// virtual clock: the wait gives up at exactly the limit, its exit code
// (STILL_ACTIVE while it runs) is never read, and both handles are closed.
TEST_F(ChildProcess, AToolThatNeverEndsIsEndedAtTheLimit) {
    sim::ChildScript child;
    child.runsForMs = INFINITE;
    bool worked = false;
    child.effect = [&](const sim::ProcessLaunch&) { worked = true; };
    m.process.Script(child);
    const ULONGLONG t0 = m.system.uptimeMs;

    const ToolOutcome outcome = Run("pnputil.exe", "/add-driver \"C:\\D\\k.inf\" /install");

    EXPECT_EQ(ToolEnd::Stopped, outcome.end);
    EXPECT_FALSE(outcome.Ended());
    EXPECT_EQ(t0 + kToolTimeLimitMs, m.system.uptimeMs) << "the wait ends at the limit, not later";
    EXPECT_FALSE(worked);
    ASSERT_EQ(1u, m.process.Started().size());
    EXPECT_TRUE(m.process.Started()[0]->terminated);
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), m.process.Started()[0]->exitCode);
    EXPECT_EQ(0u, m.CountCalls("GetExitCodeProcess")) << "a running tool answers STILL_ACTIVE, 259";
    const int terminate = IndexOf("TerminateProcess");
    ASSERT_GT(terminate, IndexOf("WaitForSingleObject")) << Journal();
    EXPECT_EQ(m.journal[IndexOf("WaitForSingleObject")].args[0], m.journal[terminate].args[0]);
    EXPECT_EQ("1460", m.journal[terminate].args[1]) << "ended with ERROR_TIMEOUT";
    EXPECT_EQ(2u, m.CountCalls("CloseHandle"));
    EXPECT_EQ((std::vector<std::string>{"pnputil.exe has not ended after 600 seconds",
                                        "end pnputil.exe: result 1, error 0"}),
              trace_lines::AfterToolStart(m));
}

// A tool that takes long but ends within the limit is waited for to its
// end and read like any other.
TEST_F(ChildProcess, AToolThatEndsJustWithinTheLimitIsWaitedFor) {
    sim::ChildScript child;
    child.runsForMs = kToolTimeLimitMs;
    child.exitCode = ERROR_NO_MORE_ITEMS;
    m.process.Script(child);
    const ULONGLONG t0 = m.system.uptimeMs;
    const ToolOutcome outcome = Run("pnputil.exe", "/delete-driver oem1.inf");
    EXPECT_EQ(ToolEnd::Exited, outcome.end);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), outcome.dwExitCode);
    EXPECT_EQ(t0 + kToolTimeLimitMs, m.system.uptimeMs);
    EXPECT_EQ(0u, m.CountCalls("TerminateProcess")) << Journal();
}

// What goes wrong around the wait: the run still ends with both handles
// closed, and the trace says what happened.
struct WaitFaultCase {
    const char* name;
    const char* call;        // the call that fails
    ToolEnd end;
    std::vector<std::string> lines;   // after the start's line
};
class ChildProcessWaitFault : public ChildProcess, public ::testing::WithParamInterface<WaitFaultCase> {};

TEST_P(ChildProcessWaitFault, EndsTheRunCleanly) {
    const WaitFaultCase& c = GetParam();
    if (std::string(c.call) == "TerminateProcess") {
        sim::ChildScript child;
        child.runsForMs = INFINITE;
        m.process.Script(child);
    }
    m.Fail(c.call, ERROR_ACCESS_DENIED);
    const ToolOutcome outcome = Run("pnputil.exe", "/enum-drivers");
    EXPECT_EQ(c.end, outcome.end) << Journal();
    EXPECT_EQ(c.lines, trace_lines::AfterToolStart(m));
    EXPECT_EQ(2u, m.CountCalls("CloseHandle")) << Journal();
    // An exit code is read only from a tool whose end the wait saw.
    const size_t reads = c.end == ToolEnd::ExitUnread ? 1 : 0;
    EXPECT_EQ(reads, m.CountCalls("GetExitCodeProcess")) << Journal();
}
INSTANTIATE_TEST_SUITE_P(
    Faults, ChildProcessWaitFault,
    ::testing::Values(
        // A failed wait has not seen the tool end: it is ended, its exit code not read.
        WaitFaultCase{"WaitFails", "WaitForSingleObject", ToolEnd::Stopped,
                      {"wait for pnputil.exe: result 0, error 5 (Access is denied.)",
                       "end pnputil.exe: result 1, error 0"}},
        WaitFaultCase{"ExitCodeUnreadable", "GetExitCodeProcess", ToolEnd::ExitUnread,
                      {"pnputil.exe ended: read its exit code: result 0, error 5 (Access is denied.)"}},
        WaitFaultCase{"EndFails", "TerminateProcess", ToolEnd::Stopped,
                      {"pnputil.exe has not ended after 600 seconds",
                       "end pnputil.exe: result 0, error 5 (Access is denied.)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Look-alikes where a search would look first: in the program's folder, the
// current folder and every folder of PATH, with each extension cmd.exe tries.
TEST_F(ChildProcess, LookAlikesInTheCurrentFolderAndOnPathAreNeverStarted) {
    m.files.currentDirectory = "C:\\Users\\Public\\Work";
    m.system.SetEnv("PATH", "C:\\Tools;C:\\Windows\\system32;C:\\Windows");
    std::vector<std::string> planted;
    for (const std::string& folder : {m.process.programFolder, m.files.currentDirectory, std::string("C:\\Tools")})
        for (const char* name : {"pnputil.com", "pnputil.exe", "pnputil.bat", "rundll32.com", "rundll32.exe"}) {
            planted.push_back(folder + "\\" + name);
            m.files.WriteText(planted.back(), "MZ look-alike");
        }

    EXPECT_EQ(ToolEnd::Exited, Run("pnputil.exe", "/enum-drivers").end);
    m.system.process32Bit = true;   // the x86 program under WOW64 reaches the 32-bit rundll32
    EXPECT_EQ(ToolEnd::Exited, Run("rundll32.exe", "C:\\Windows\\system32\\printui.dll,PrintUIEntry /?").end);

    const auto started = m.process.Started();
    ASSERT_EQ(2u, started.size()) << Journal();
    EXPECT_EQ("C:\\Windows\\system32\\pnputil.exe", started[0]->image);
    EXPECT_EQ("C:\\Windows\\SysWOW64\\rundll32.exe", started[1]->image);
    for (const auto* l : started) {
        EXPECT_EQ("C:\\Windows\\system32", l->currentDirectory) << "the child's own searches start there";
        for (const auto& p : planted) EXPECT_NE(p, l->image);
    }
}

TEST_F(ChildProcess, ALongCommandLineIsPassedWhole) {
    const std::string arguments = "-i -a \"C:\\" + std::string(400, 'd') + "\\k.inf\"";
    ASSERT_TRUE(Run("pnputil.exe", arguments).Ended());
    ASSERT_EQ(1u, m.process.Started().size());
    EXPECT_EQ("\"C:\\Windows\\system32\\pnputil.exe\" " + arguments, m.process.Started()[0]->commandLine);
}

TEST_F(ChildProcess, AFailedStartWaitsForNothingAndClosesNothing) {
    sim::ChildScript child;
    child.startError = ERROR_ACCESS_DENIED;
    m.process.Script(child);
    EXPECT_EQ(ToolEnd::NotStarted, Run("pnputil.exe", "-i -a \"x\"").end);
    EXPECT_EQ(1u, m.CountCalls("CreateProcessA"));
    EXPECT_EQ(0u, m.CountCalls("WaitForSingleObject")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("CloseHandle")) << Journal();
}

// Under WOW64 the system folder's name leads a 32-bit program to SysWOW64,
// which has no pnputil: the start fails and nothing else is tried.
TEST_F(ChildProcess, AToolMissingFromTheSystemFolderIsNotLookedForElsewhere) {
    m.system.process32Bit = true;
    m.system.SetEnv("PATH", "C:\\Tools");
    m.files.WriteText("C:\\Windows\\pnputil.exe", "MZ look-alike");
    m.files.WriteText("C:\\Tools\\pnputil.exe", "MZ look-alike");
    EXPECT_EQ(ToolEnd::NotStarted, Run("pnputil.exe", "/enum-drivers").end);
    ASSERT_EQ(1u, m.process.launches.size()) << Journal();
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), m.process.launches[0].startError);
}

struct FolderCase {
    const char* name;
    std::string windowsDirectory;
    const char* fault;   // a GetSystemDirectoryA failure, or null
};
class SystemFolder : public ChildProcess, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SystemFolder, WithoutAUsableOneNothingStarts) {
    const FolderCase& c = GetParam();
    m.system.windowsDirectory = c.windowsDirectory;
    if (c.fault) m.Fail(c.fault, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ToolEnd::NotStarted, Run("pnputil.exe", "/enum-drivers").end);
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << "a tool would be searched for: " << Journal();
}
INSTANTIATE_TEST_SUITE_P(
    Folders, SystemFolder,
    ::testing::Values(FolderCase{"CallFails", "C:\\Windows", "GetSystemDirectoryA"},
                      FolderCase{"TooLong", "C:\\" + std::string(MAX_PATH, 'w'), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChildProcess, ASystemFolderThatCannotGoOnACommandLineStartsNothing) {
    for (const char* folder : {"C:\\Win\"dows", "C:\\Win\ndows"}) {
        EXPECT_EQ(ToolEnd::NotStarted, RunSystemTool(folder, "pnputil.exe", "/enum-drivers").end) << folder;
    }
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
    EXPECT_EQ(2u, trace_lines::CountEndingIn(m, "run pnputil.exe: refused, its path cannot go on a command line"))
        << trace_lines::Text(trace_lines::Lines(m));
}

// Without a folder the name would be read from the current drive's root;
// without a name there is no tool.
TEST_F(ChildProcess, NoFolderOrNoProgramStartsNothing) {
    EXPECT_EQ(ToolEnd::NotStarted, RunSystemTool("", "pnputil.exe", "/enum-drivers").end);
    EXPECT_EQ(ToolEnd::NotStarted, RunSystemTool("C:\\Windows\\system32", nullptr, "/enum-drivers").end);
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
}

// Text for a tool that splits its command line by the runtime's rules: only
// what no Windows path holds is refused, and the quoting survives the split.
struct QuotableCase {
    const char* name;
    UINT codePage;
    const char* text;
    BOOL quotable;
    const char* quoted;   // what QuoteArgument gives, when quotable
};
class QuotableArgument : public SimTest, public ::testing::WithParamInterface<QuotableCase> {};

TEST_P(QuotableArgument, QuotesWhatAPathCanHoldAndRefusesTheRest) {
    const QuotableCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.quotable, IsQuotableArgument(c.text)) << "text \"" << (c.text ? c.text : "(null)") << "\"";
    if (!c.quotable) return;
    EXPECT_EQ(c.quoted, QuoteArgument(c.text));
    const std::vector<std::string> split = hostile::SplitCommandLine("pnputil " + QuoteArgument(c.text), c.codePage);
    EXPECT_EQ((std::vector<std::string>{"pnputil", c.text ? c.text : ""}), split) << QuoteArgument(c.text);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotableArgument,
    ::testing::Values(
        QuotableCase{"PlainPath", 1252, "C:\\D\\k.inf", TRUE, "\"C:\\D\\k.inf\""},
        QuotableCase{"Empty", 1252, "", TRUE, "\"\""},
        QuotableCase{"Null", 1252, nullptr, TRUE, "\"\""},
        QuotableCase{"BlanksParenthesesAmpersand", 1252, "C:\\Program Files (x86)\\R&D\\k.inf", TRUE,
                     "\"C:\\Program Files (x86)\\R&D\\k.inf\""},
        QuotableCase{"PercentAndBang", 1252, "C:\\50% !x!\\k.inf", TRUE, "\"C:\\50% !x!\\k.inf\""},
        QuotableCase{"CaretPipeAngles", 1252, "a^b|c<d>e", TRUE, "\"a^b|c<d>e\""},
        QuotableCase{"BackslashesInside", 1252, "\\\\srv\\a\\\\b", TRUE, "\"\\\\srv\\a\\\\b\""},
        QuotableCase{"TrailingBackslash", 1252, "C:\\D\\", TRUE, "\"C:\\D\\\\\""},
        QuotableCase{"TwoTrailingBackslashes", 1252, "C:\\D\\\\", TRUE, "\"C:\\D\\\\\\\\\""},
        QuotableCase{"AccentedLatin", 1252, "C:\\Pilotes\\\xC9tiquette\\k.inf", TRUE,
                     "\"C:\\Pilotes\\\xC9tiquette\\k.inf\""},
        QuotableCase{"TrailByteBackslashAtTheEnd", 932, "C:\\%\x83\x5C", TRUE, "\"C:\\%\x83\x5C\""},
        QuotableCase{"SameBytesIn1252", 1252, "C:\\%\x83\x5C", TRUE, "\"C:\\%\x83\x5C\\\""},
        QuotableCase{"DoubleQuote", 1252, "C:\\a\" b", FALSE, ""},
        QuotableCase{"QuoteLast", 1252, "C:\\a.inf\"", FALSE, ""},
        QuotableCase{"LeadByteBeforeQuote", 932, "C:\\\x82\"&calc", FALSE, ""},
        QuotableCase{"LeadByteAtTheEnd", 932, "C:\\a\x82", FALSE, ""},
        QuotableCase{"HighByteAtTheEndIn1252", 1252, "C:\\a\x82", TRUE, "\"C:\\a\x82\""},
        QuotableCase{"LineFeed", 1252, "C:\\a\nb.inf", FALSE, ""},
        QuotableCase{"CarriageReturn", 1252, "C:\\a\rb.inf", FALSE, ""},
        QuotableCase{"Tab", 1252, "C:\\a\tb.inf", FALSE, ""},
        QuotableCase{"Escape", 1252, "C:\\a\x1b" "b.inf", FALSE, ""},
        QuotableCase{"Delete", 1252, "C:\\a\x7f" "b.inf", FALSE, ""},
        // The last control character, and the first character that is none.
        QuotableCase{"UnitSeparator", 1252, "C:\\a\x1f" "b.inf", FALSE, ""},
        QuotableCase{"Blank", 1252, "C:\\a b.inf", TRUE, "\"C:\\a b.inf\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Text for a tool whose reading of a backslash before a quote is not known:
// between plain quotes, so a backslash at the end is refused too.
struct AsIsCase {
    const char* name;
    UINT codePage;
    const char* text;
    BOOL quotable;
};
class QuotableAsIs : public SimTest, public ::testing::WithParamInterface<AsIsCase> {};

TEST_P(QuotableAsIs, RefusesWhatCouldLeaveThePlainQuotes) {
    const AsIsCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.quotable, IsQuotableAsIs(c.text)) << "text \"" << (c.text ? c.text : "(null)") << "\"";
}
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotableAsIs,
    ::testing::Values(AsIsCase{"DriverName", 1252, "Kestra QLX500R (QLX543R)", TRUE},
                      AsIsCase{"PublishedInf", 1252, "C:\\Windows\\inf\\oem12.inf", TRUE},
                      AsIsCase{"PercentAndBang", 1252, "Kestra 50% !X!", TRUE},
                      AsIsCase{"Empty", 1252, "", TRUE},
                      AsIsCase{"Null", 1252, nullptr, TRUE},
                      AsIsCase{"JapaneseWithBackslashTrail", 932, "C:\\\x83\x5C\x83\x74\x83\x67\\k.inf", TRUE},
                      AsIsCase{"TrailByteBackslashAtTheEnd", 932, "C:\\\x83\x5C", TRUE},
                      AsIsCase{"TrailingBackslash", 1252, "C:\\Drivers\\", FALSE},
                      AsIsCase{"TrailingBackslashIn1252AfterHighByte", 1252, "C:\\\x82\x5C", FALSE},
                      AsIsCase{"DoubleQuote", 1252, "Kestra \" & calc", FALSE},
                      AsIsCase{"LeadByteBeforeQuote", 932, "Kestra\x82\"", FALSE},
                      AsIsCase{"LeadByteAtTheEnd", 932, "Kestra\x82", FALSE},
                      AsIsCase{"LineBreak", 1252, "Kestra\r\nQLX", FALSE},
                      AsIsCase{"Tab", 1252, "Kestra\tQLX", FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
