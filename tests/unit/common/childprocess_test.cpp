// The child-process helper: cmd.exe by its full path, the command line as
// given, hidden, waited for, both handles closed; and the check of text
// placed between double quotes.
#include <string>
#include <vector>

#include "hostile.h"
#include "platform/childprocess.h"
#include "sim_test.h"

namespace {

class ChildProcess : public SimTest {};

TEST_F(ChildProcess, StartsCmdFromTheSystemFolderHiddenAndWaitsForIt) {
    m.system.windowsDirectory = "D:\\WinNT";
    bool ended = false;
    sim::ChildScript child;
    child.effect = [&](const sim::ProcessLaunch&) { ended = true; };
    child.exitCode = 1;
    m.process.Script(child);
    const char* command = "cmd.exe /C pnputil /add-driver \"C:\\Drivers\\Kestra (x64) & Co\\k.inf\" /install";

    EXPECT_EQ(TRUE, RunHiddenCommand(command)) << Journal();

    EXPECT_TRUE(ended) << "returned before the child ended";
    ASSERT_EQ(1u, m.process.Started().size()) << Journal();
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ("D:\\WinNT\\system32\\cmd.exe", l.applicationName);
    EXPECT_EQ(command, l.commandLine);
    EXPECT_EQ(FALSE, l.inheritHandles);
    EXPECT_EQ(0u, l.creationFlags);
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_FALSE(l.hasCurrentDirectory);
    EXPECT_FALSE(l.processAttributes || l.threadAttributes);
    EXPECT_EQ(static_cast<DWORD>(sizeof(STARTUPINFOA)), l.startupCb);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.startupOtherFieldsZero);

    // Wait, then the process handle, then the thread handle.
    const int create = IndexOf("CreateProcessA");
    const int wait = IndexOf("WaitForSingleObject", create);
    const int closeProcess = IndexOf("CloseHandle", wait);
    const int closeThread = IndexOf("CloseHandle", closeProcess + 1);
    ASSERT_TRUE(create >= 0 && wait > create && closeProcess > wait && closeThread > closeProcess) << Journal();
    const std::string processHandle = m.journal[wait].args[0];
    EXPECT_EQ("INFINITE", m.journal[wait].args[1]);
    EXPECT_EQ(processHandle, m.journal[closeProcess].args[0]) << "the process handle is closed first";
    EXPECT_NE(processHandle, m.journal[closeThread].args[0]);
    EXPECT_EQ("TRUE", m.journal[closeThread].result);
}

TEST_F(ChildProcess, ALongCommandLineIsPassedWhole) {
    const std::string path = "C:\\" + std::string(400, 'd') + "\\k.inf";
    const std::string command = "cmd.exe /C pnputil -i -a \"" + path + "\"";
    ASSERT_TRUE(RunHiddenCommand(command.c_str()));
    ASSERT_EQ(1u, m.process.Started().size());
    EXPECT_EQ(command, m.process.Started()[0]->commandLine);
}

TEST_F(ChildProcess, AFailedStartWaitsForNothingAndClosesNothing) {
    sim::ChildScript child;
    child.startError = ERROR_FILE_NOT_FOUND;
    m.process.Script(child);
    EXPECT_EQ(FALSE, RunHiddenCommand("cmd.exe /C pnputil -i -a \"x\""));
    EXPECT_EQ(1u, m.CountCalls("CreateProcessA"));
    EXPECT_EQ(0u, m.CountCalls("WaitForSingleObject")) << Journal();
    EXPECT_EQ(0u, m.CountCalls("CloseHandle")) << Journal();
}

TEST_F(ChildProcess, NoSystemFolderMeansNoStart) {
    m.Fail("GetSystemDirectoryA", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(FALSE, RunHiddenCommand("cmd.exe /C ver"));
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << "cmd.exe would be searched for: " << Journal();
}

TEST_F(ChildProcess, ASystemFolderTooLongMeansNoStart) {
    m.system.windowsDirectory = "C:\\" + std::string(MAX_PATH, 'w');
    EXPECT_EQ(FALSE, RunHiddenCommand("cmd.exe /C ver"));
    EXPECT_EQ(0u, m.CountCalls("CreateProcessA")) << Journal();
}

struct QuotedCase {
    const char* name;
    UINT codePage;
    const char* text;
    BOOL safe;
};
class QuotedArgument : public SimTest, public ::testing::WithParamInterface<QuotedCase> {};

TEST_P(QuotedArgument, RefusesWhatWouldLeaveTheQuotesOrBeExpanded) {
    const QuotedCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.safe, IsSafeQuotedArgument(c.text)) << "text \"" << (c.text ? c.text : "(null)") << "\"";
}
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedArgument,
    ::testing::Values(
        QuotedCase{"PlainPath", 1252, "C:\\Windows\\inf\\oem12.inf", TRUE},
        QuotedCase{"BlanksParenthesesAmpersand", 1252, "C:\\Program Files (x86)\\R&D Drivers\\k.inf", TRUE},
        QuotedCase{"CaretAndPipeAndAngles", 1252, "a^b|c<d>e", TRUE},
        QuotedCase{"Empty", 1252, "", TRUE},
        QuotedCase{"Null", 1252, nullptr, TRUE},
        QuotedCase{"AccentedLatin", 1252, "C:\\Pilotes\\\xC9tiquette\\k.inf", TRUE},
        QuotedCase{"DoubleQuote", 1252, "C:\\a\" & calc & \"", FALSE},
        QuotedCase{"Percent", 1252, "C:\\%TEMP%\\k.inf", FALSE},
        QuotedCase{"Bang", 1252, "C:\\!x!\\k.inf", FALSE},
        QuotedCase{"LineFeed", 1252, "C:\\a\nb.inf", FALSE},
        QuotedCase{"CarriageReturn", 1252, "C:\\a\rb.inf", FALSE},
        QuotedCase{"Tab", 1252, "C:\\a\tb.inf", FALSE},
        QuotedCase{"Escape", 1252, "C:\\a\x1b" "b.inf", FALSE},
        QuotedCase{"Delete", 1252, "C:\\a\x7f" "b.inf", FALSE},
        QuotedCase{"QuoteLast", 1252, "C:\\a.inf\"", FALSE},
        // Code page 932: trail bytes such as 0x5C ('\') and 0x7C ('|') belong to their character.
        QuotedCase{"JapaneseWithBackslashTrail", 932, "C:\\\x83\x5C\x83\x74\x83\x67\\k.inf", TRUE},
        QuotedCase{"JapaneseWithPipeTrail", 932, "C:\\\x83\x7C\\k.inf", TRUE},
        QuotedCase{"JapaneseThenPercent", 932, "C:\\\x83\x5C%x%", FALSE},
        QuotedCase{"LeadByteBeforeQuote", 932, "C:\\\x82\"&calc", FALSE},
        QuotedCase{"LeadByteBeforePercent", 932, "C:\\\x82%TEMP%", FALSE},
        QuotedCase{"LeadByteAtTheEnd", 932, "C:\\a\x82", TRUE},
        QuotedCase{"SameBytesIn1252", 1252, "C:\\\x82\x5Cx", TRUE},
        QuotedCase{"TrailingBackslash", 1252, "C:\\Drivers\\", FALSE},
        QuotedCase{"TrailingBackslashIn1252AfterHighByte", 1252, "C:\\\x82\x5C", FALSE},
        QuotedCase{"TrailByteBackslashAtTheEnd", 932, "C:\\\x83\x5C", TRUE}),
    [](const auto& info) { return std::string(info.param.name); });

// Text for a program started directly: only what no Windows path holds is
// refused, and the quoting survives the program's own argument split.
struct DirectCase {
    const char* name;
    UINT codePage;
    const char* text;
    BOOL quotable;
    const char* quoted;   // what QuoteArgument gives, when quotable
};
class DirectArgument : public SimTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectArgument, QuotesWhatAPathCanHoldAndRefusesTheRest) {
    const DirectCase& c = GetParam();
    m.system.ansiCodePage = c.codePage;
    EXPECT_EQ(c.quotable, IsQuotableArgument(c.text)) << "text \"" << (c.text ? c.text : "(null)") << "\"";
    if (!c.quotable) return;
    EXPECT_EQ(c.quoted, QuoteArgument(c.text));
    const std::vector<std::string> split = hostile::SplitCommandLine("pnputil " + QuoteArgument(c.text), c.codePage);
    EXPECT_EQ((std::vector<std::string>{"pnputil", c.text ? c.text : ""}), split) << QuoteArgument(c.text);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, DirectArgument,
    ::testing::Values(
        DirectCase{"PlainPath", 1252, "C:\\D\\k.inf", TRUE, "\"C:\\D\\k.inf\""},
        DirectCase{"Empty", 1252, "", TRUE, "\"\""},
        DirectCase{"Null", 1252, nullptr, TRUE, "\"\""},
        DirectCase{"PercentAndBang", 1252, "C:\\50% !x!\\k.inf", TRUE, "\"C:\\50% !x!\\k.inf\""},
        DirectCase{"BackslashesInside", 1252, "\\\\srv\\a\\\\b", TRUE, "\"\\\\srv\\a\\\\b\""},
        DirectCase{"TrailingBackslash", 1252, "C:\\D\\", TRUE, "\"C:\\D\\\\\""},
        DirectCase{"TwoTrailingBackslashes", 1252, "C:\\D\\\\", TRUE, "\"C:\\D\\\\\\\\\""},
        DirectCase{"TrailByteBackslashAtTheEnd", 932, "C:\\%\x83\x5C", TRUE, "\"C:\\%\x83\x5C\""},
        DirectCase{"SameBytesIn1252", 1252, "C:\\%\x83\x5C", TRUE, "\"C:\\%\x83\x5C\\\""},
        DirectCase{"DoubleQuote", 1252, "C:\\a\" b", FALSE, ""},
        DirectCase{"LeadByteBeforeQuote", 932, "C:\\\x82\"&calc", FALSE, ""},
        DirectCase{"LineFeed", 1252, "C:\\a\nb.inf", FALSE, ""},
        DirectCase{"Tab", 1252, "C:\\a\tb.inf", FALSE, ""},
        DirectCase{"Delete", 1252, "C:\\a\x7f" "b.inf", FALSE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChildProcess, StartsASystemProgramDirectlyByItsFullPath) {
    m.system.windowsDirectory = "D:\\WinNT";
    const char* command = "pnputil /add-driver \"C:\\50%\\k.inf\" /install";
    EXPECT_EQ(TRUE, RunHiddenSystemProgram("pnputil.exe", command)) << Journal();
    ASSERT_EQ(1u, m.process.Started().size()) << Journal();
    const sim::ProcessLaunch& l = *m.process.Started()[0];
    EXPECT_EQ("D:\\WinNT\\system32\\pnputil.exe", l.applicationName);
    EXPECT_EQ(command, l.commandLine);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.waitedFor);
    EXPECT_EQ(2u, m.CountCalls("CloseHandle"));
}

}  // namespace
