// Processes on the simulated machine: what CreateProcessA records, which
// file it runs (named, or searched for), scripted children, waits that let
// the child finish or run out of time on the virtual clock, ending a child,
// exit codes, handle accounting, and the WOW64 redirection switch.
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

class Process : public SimTest {
protected:
    // Starts `command` hidden, as the product does; returns the call's result.
    BOOL Start(const char* app, std::string command, PROCESS_INFORMATION& pi) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        pi = PROCESS_INFORMATION{};
        return CreateProcessA(app, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    void CloseBoth(PROCESS_INFORMATION& pi) {
        EXPECT_TRUE(CloseHandle(pi.hProcess)) << "closing the process handle";
        EXPECT_TRUE(CloseHandle(pi.hThread)) << "closing the thread handle";
    }
};

TEST_F(Process, RecordsWhatTheProgramAskedFor) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    char command[] = "cmd.exe /C pnputil -i -a \"C:\\pkg\\a b.inf\"";
    char env[] = "A=1\0";
    ASSERT_TRUE(CreateProcessA("C:\\Windows\\system32\\cmd.exe", command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               env, "C:\\Temp", &si, &pi))
        << Journal();
    ASSERT_EQ(1u, m.process.launches.size());
    const sim::ProcessLaunch& l = m.process.launches[0];
    EXPECT_TRUE(l.hasApplicationName);
    EXPECT_EQ("C:\\Windows\\system32\\cmd.exe", l.applicationName);
    EXPECT_EQ("cmd.exe /C pnputil -i -a \"C:\\pkg\\a b.inf\"", l.commandLine);
    EXPECT_EQ(TRUE, l.inheritHandles);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), l.creationFlags);
    EXPECT_TRUE(l.environmentGiven);
    EXPECT_EQ("C:\\Temp", l.currentDirectory);
    EXPECT_EQ(static_cast<DWORD>(sizeof(STARTUPINFOA)), l.startupCb);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), l.startupFlags);
    EXPECT_EQ(SW_HIDE, l.showWindow);
    EXPECT_TRUE(l.startupOtherFieldsZero);
    EXPECT_TRUE(l.started);
    EXPECT_EQ("C:\\Windows\\system32\\cmd.exe", l.image);
    EXPECT_FALSE(l.finished) << "a child nobody waited for has not ended";
    EXPECT_NE(nullptr, pi.hProcess);
    EXPECT_NE(nullptr, pi.hThread);
    EXPECT_NE(pi.hProcess, pi.hThread);
    EXPECT_EQ(l.processId, pi.dwProcessId);
    CloseBoth(pi);
}

TEST_F(Process, NoApplicationNameAndAStartupRecordWithMoreSet) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwX = 5;
    PROCESS_INFORMATION pi{};
    char command[] = "cmd.exe /C ver";
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    const sim::ProcessLaunch& l = m.process.launches.at(0);
    EXPECT_FALSE(l.hasApplicationName) << "got \"" << l.applicationName << "\"";
    EXPECT_FALSE(l.environmentGiven);
    EXPECT_FALSE(l.hasCurrentDirectory);
    EXPECT_FALSE(l.startupOtherFieldsZero) << "dwX was 5";
    CloseBoth(pi);
}

// Which file runs. Look-alikes sit in every place of the search; each row
// leaves out the places before the one expected to win.
struct SearchCase {
    const char* name;
    const char* app;           // the application name, or null
    const char* command;
    std::vector<std::string> planted;   // files on the drive
    const char* image;         // the file that runs; "" when the start fails
};
class ProcessImage : public Process, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ProcessImage, RunsTheNamedFileOrTheFirstTheSearchFinds) {
    const SearchCase& c = GetParam();
    m.files.currentDirectory = "C:\\Work";
    m.system.SetEnv("PATH", "C:\\Tools;C:\\More Tools");
    for (const auto& p : c.planted) m.files.WriteText(p, "MZ");
    PROCESS_INFORMATION pi{};
    SetLastError(0xDEADBEEF);
    const BOOL ok = Start(c.app, c.command, pi);
    ASSERT_EQ(1u, m.process.launches.size());
    if (std::string(c.image).empty()) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
        EXPECT_EQ("", m.process.launches[0].image);
        return;
    }
    ASSERT_TRUE(ok) << Journal();
    EXPECT_EQ(c.image, m.process.launches[0].image);
    CloseBoth(pi);
}
INSTANTIATE_TEST_SUITE_P(
    Places, ProcessImage,
    ::testing::Values(
        SearchCase{"NamedIsNeverSearched", "C:\\Windows\\system32\\pnputil.exe", "pnputil /x",
                   {"C:\\Windows\\Installer\\pnputil.exe", "C:\\Work\\pnputil.exe", "C:\\Tools\\pnputil.exe"},
                   "C:\\Windows\\system32\\pnputil.exe"},
        SearchCase{"NamedRelativeIsBelowTheCurrentFolder", "pnputil.exe", "pnputil /x", {"C:\\Tools\\pnputil.exe"}, ""},
        SearchCase{"NamedRelativeFound", "bin\\tool.exe", "tool", {"C:\\Work\\bin\\tool.exe"}, "C:\\Work\\bin\\tool.exe"},
        SearchCase{"NamedGetsNoExtension", "C:\\Work\\tool", "tool", {"C:\\Work\\tool.exe"}, ""},
        SearchCase{"NamedMissing", "C:\\Work\\gone.exe", "gone", {}, ""},
        SearchCase{"ProgramFolderFirst", nullptr, "pnputil /x",
                   {"C:\\Windows\\Installer\\pnputil.exe", "C:\\Work\\pnputil.exe"},
                   "C:\\Windows\\Installer\\pnputil.exe"},
        SearchCase{"CurrentFolderBeforeTheSystemFolder", nullptr, "pnputil /x",
                   {"C:\\Work\\pnputil.exe", "C:\\Tools\\pnputil.exe"}, "C:\\Work\\pnputil.exe"},
        SearchCase{"SystemFolderBeforePath", nullptr, "pnputil /x", {"C:\\Tools\\pnputil.exe"},
                   "C:\\Windows\\system32\\pnputil.exe"},
        SearchCase{"SixteenBitSystemFolderThenWindowsFolder", nullptr, "tool",
                   {"C:\\Windows\\System\\tool.exe", "C:\\Windows\\tool.exe"}, "C:\\Windows\\System\\tool.exe"},
        SearchCase{"WindowsFolderBeforePath", nullptr, "tool", {"C:\\Windows\\tool.exe", "C:\\Tools\\tool.exe"},
                   "C:\\Windows\\tool.exe"},
        SearchCase{"PathInItsOrder", nullptr, "tool", {"C:\\More Tools\\tool.exe", "C:\\Tools\\tool.exe"},
                   "C:\\Tools\\tool.exe"},
        SearchCase{"QuotedFirstName", nullptr, "\"C:\\More Tools\\tool.exe\" /x", {"C:\\More Tools\\tool.exe"},
                   "C:\\More Tools\\tool.exe"},
        SearchCase{"OnlyExeIsAdded", nullptr, "tool /x", {"C:\\Work\\tool.com", "C:\\Work\\tool.bat"}, ""},
        SearchCase{"AGivenExtensionIsKept", nullptr, "tool.com /x", {"C:\\Work\\tool.com", "C:\\Work\\tool.exe"},
                   "C:\\Work\\tool.com"},
        SearchCase{"AFolderIsNoProgram", nullptr, "tool", {"C:\\Work\\tool.exe\\inside.txt"}, ""},
        SearchCase{"NowhereAtAll", nullptr, "nothere /x", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A 32-bit program on 64-bit Windows names System32 and reaches SysWOW64,
// which holds the 32-bit rundll32 and cmd but no pnputil.
TEST_F(Process, A32BitProgramsNamesPassTheRedirector) {
    m.system.process32Bit = true;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start("C:\\Windows\\system32\\rundll32.exe", "rundll32 x", pi));
    EXPECT_EQ("C:\\Windows\\SysWOW64\\rundll32.exe", m.process.launches.back().image);
    CloseBoth(pi);
    EXPECT_FALSE(Start("C:\\Windows\\system32\\pnputil.exe", "pnputil /x", pi));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), m.process.launches.back().startError);
    PVOID old = nullptr;
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
    ASSERT_TRUE(Start("C:\\Windows\\system32\\pnputil.exe", "pnputil /x", pi)) << "the real System32 once it is off";
    EXPECT_EQ("C:\\Windows\\system32\\pnputil.exe", m.process.launches.back().image);
    CloseBoth(pi);
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
    m.system.windows64Bit = false;
    ASSERT_TRUE(Start("C:\\Windows\\system32\\rundll32.exe", "rundll32 x", pi));
    EXPECT_EQ("C:\\Windows\\system32\\rundll32.exe", m.process.launches.back().image) << "32-bit Windows";
    CloseBoth(pi);
}

TEST_F(Process, TheChildRunsToItsEndWhenWaitedFor) {
    bool ran = false;
    sim::ChildScript child;
    child.exitCode = 3010;
    child.effect = [&](const sim::ProcessLaunch& l) {
        ran = true;
        EXPECT_EQ("cmd.exe /C one", l.commandLine);
        m.registry.SetString("HKLM\\SOFTWARE\\Child", "Did", "yes");   // what the tool did to the machine
    };
    m.process.Script(child);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C one", pi));
    EXPECT_FALSE(ran) << "the effect ran before the wait";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, INFINITE));
    EXPECT_TRUE(ran);
    EXPECT_EQ("yes", m.registry.GetString("HKLM\\SOFTWARE\\Child", "Did"));
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(3010u, code);
    EXPECT_TRUE(m.process.launches[0].finished);
    EXPECT_TRUE(m.process.launches[0].waitedFor);
    // A second wait finds it ended and does not run it again.
    ran = false;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 0));
    EXPECT_FALSE(ran);
    CloseBoth(pi);
}

// A child's running time passes on the virtual clock: a wait shorter than
// what is left of it advances the clock by its whole time-out and answers
// WAIT_TIMEOUT; one that reaches the end advances the clock to it, no
// further.
TEST_F(Process, AChildsRunningTimeIsSpentOnTheVirtualClock) {
    bool ran = false;
    sim::ChildScript child;
    child.runsForMs = 90000;
    child.exitCode = 259;   // ERROR_NO_MORE_ITEMS, as pnputil may answer
    child.effect = [&](const sim::ProcessLaunch&) { ran = true; };
    m.process.Script(child);
    const ULONGLONG t0 = m.system.uptimeMs;
    const ULONGLONG clock0 = m.system.clockMs;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(nullptr, "pnputil /enum-drivers", pi));

    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 60000));
    EXPECT_EQ(t0 + 60000, m.system.uptimeMs);
    EXPECT_EQ(clock0 + 60000, m.system.clockMs);
    EXPECT_FALSE(ran);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code) << "still running";
    EXPECT_FALSE(m.process.launches[0].waitedFor);

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hThread, 60000));
    EXPECT_EQ(t0 + 90000, m.system.uptimeMs) << "the wait ends when the child does";
    EXPECT_TRUE(ran);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(259u, code) << "the same value as STILL_ACTIVE, now the child's own answer";
    EXPECT_TRUE(m.process.launches[0].finished && m.process.launches[0].waitedFor);
    EXPECT_EQ("TRUE 259", m.Calls("GetExitCodeProcess").back()->result) << "the journal shows the code";
    CloseBoth(pi);
}

// A child that never ends: a bounded wait runs out, TerminateProcess ends
// it with the exit code given (its effect never runs), and a second
// TerminateProcess finds nothing left to end.
TEST_F(Process, AChildThatNeverEndsIsEndedByTerminateProcess) {
    bool ran = false;
    sim::ChildScript child;
    child.runsForMs = INFINITE;
    child.effect = [&](const sim::ProcessLaunch&) { ran = true; };
    m.process.Script(child);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(nullptr, "pnputil /add-driver x.inf", pi));
    const ULONGLONG t0 = m.system.uptimeMs;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 600000)) << "wait " << i;
        EXPECT_EQ(t0 + 600000ull * i, m.system.uptimeMs);
    }
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 0)) << "a zero wait only looks";
    EXPECT_EQ(t0 + 1800000, m.system.uptimeMs);

    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(TerminateProcess(pi.hThread, 1)) << "a thread handle is no process handle";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"TerminateProcess"}), TakeMisusedCalls());
    EXPECT_TRUE(TerminateProcess(pi.hProcess, ERROR_TIMEOUT));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, INFINITE));
    EXPECT_EQ(t0 + 1800000, m.system.uptimeMs) << "an ended child is no wait";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), code);
    EXPECT_FALSE(ran) << "an ended child did not do its work";
    const sim::ProcessLaunch& l = m.process.launches[0];
    EXPECT_TRUE(l.finished && l.terminated && l.waitedFor);

    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError()) << "it has ended already";
    m.Fail("TerminateProcess", ERROR_INVALID_HANDLE);
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    CloseBoth(pi);
}

// Waiting without a time-out for a child that never ends would never
// return: the machine says so instead of hanging the test.
TEST_F(Process, AnEndlessWaitForAnEndlessChildIsRefusedLoudly) {
    sim::ChildScript child;
    child.runsForMs = INFINITE;
    m.process.Script(child);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(nullptr, "pnputil /add-driver x.inf", pi));
    EXPECT_THROW(WaitForSingleObject(pi.hProcess, INFINITE), std::logic_error);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 1));
    CloseBoth(pi);
}

TEST_F(Process, ScriptsAreUsedInStartOrderThenTheDefaultChild) {
    std::vector<std::string> order;
    for (const char* name : {"first", "second"}) {
        sim::ChildScript c;
        c.effect = [&order, name](const sim::ProcessLaunch&) { order.push_back(name); };
        c.effectAtStart = std::string(name) == "first";
        m.process.Script(c);
    }
    m.process.anyChild.exitCode = 7;
    PROCESS_INFORMATION a{}, b{}, c{};
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C a", a));
    EXPECT_EQ(std::vector<std::string>{"first"}, order) << "an effect at start runs in CreateProcessA";
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C b", b));
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C c", c));
    WaitForSingleObject(c.hProcess, INFINITE);
    WaitForSingleObject(b.hThread, INFINITE);   // a thread handle ends with its process
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), order);
    DWORD code = 0;
    GetExitCodeProcess(c.hProcess, &code);
    EXPECT_EQ(7u, code);
    for (auto* pi : {&a, &b, &c}) CloseBoth(*pi);
    ASSERT_EQ(3u, m.process.Started().size());
    EXPECT_FALSE(m.process.launches[0].waitedFor);
}

TEST_F(Process, AChildMayStartChildrenOfItsOwn) {
    std::string seen;
    std::vector<PROCESS_INFORMATION> grandchildren(20);
    sim::ChildScript parent;
    parent.effect = [&](const sim::ProcessLaunch& l) {
        for (auto& pi : grandchildren) Start(nullptr, "pnputil /enum-drivers", pi);
        seen = l.commandLine;   // still readable after the launch list grew
    };
    m.process.Script(parent);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C parent", pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    EXPECT_EQ("cmd.exe /C parent", seen);
    EXPECT_TRUE(m.process.launches[0].finished);
    EXPECT_EQ(21u, m.process.launches.size());
    CloseBoth(pi);
    for (auto& g : grandchildren) CloseBoth(g);
}

struct StartFailure {
    const char* name;
    bool byScript;   // the script's startError, otherwise fault injection
    DWORD error;
};
class ProcessStartFails : public Process, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(ProcessStartFails, NothingRunsAndNoHandleIsHanded) {
    const StartFailure& f = GetParam();
    bool ran = false;
    sim::ChildScript c;
    c.effect = [&](const sim::ProcessLaunch&) { ran = true; };
    c.effectAtStart = true;
    if (f.byScript) c.startError = f.error;
    else m.Fail("CreateProcessA", f.error);
    m.process.Script(c);
    PROCESS_INFORMATION pi{};
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(Start("C:\\Windows\\system32\\cmd.exe", "cmd.exe /C x", pi));
    EXPECT_EQ(f.error, GetLastError());
    EXPECT_FALSE(ran);
    EXPECT_EQ(nullptr, pi.hProcess);
    EXPECT_EQ(0u, m.OpenHandleCount());
    ASSERT_EQ(1u, m.process.launches.size()) << "the attempt is recorded";
    EXPECT_FALSE(m.process.launches[0].started);
    EXPECT_EQ(f.error, m.process.launches[0].startError);
    EXPECT_TRUE(m.process.Started().empty());
}
INSTANTIATE_TEST_SUITE_P(Ways, ProcessStartFails,
                         ::testing::Values(StartFailure{"ScriptedNotFound", true, ERROR_FILE_NOT_FOUND},
                                           StartFailure{"FaultAccessDenied", false, ERROR_ACCESS_DENIED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Process, BadCallsAndHandlesAreRefused) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(CreateProcessA(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_TRUE(m.process.launches.empty());

    SetLastError(0xDEADBEEF);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(0x4242), INFINITE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    HKEY key = nullptr;
    m.registry.Create("HKCU\\Software\\W");
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\W", 0, KEY_READ, &key));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(key), INFINITE)) << "a key is no process";
    RegCloseKey(key);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
}

TEST_F(Process, AnOpenThreadHandleIsALeak) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C x", pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    ASSERT_TRUE(CloseHandle(pi.hProcess));
    const auto leaks = m.Leaks();
    ASSERT_EQ(1u, leaks.size());
    EXPECT_EQ(0u, leaks[0].find("thread handle")) << "got " << leaks[0];
    ASSERT_TRUE(CloseHandle(pi.hThread));
    EXPECT_FALSE(CloseHandle(pi.hThread)) << "closed twice";
    EXPECT_EQ((std::vector<std::string>{"CloseHandle"}), TakeMisusedCalls());
}

TEST_F(Process, LaunchesAndScriptedChildrenGoThroughJson) {
    m.LoadJson(R"({"process": {"children": [{"exitCode": 5}, {"startError": 2}, {"runsForMs": 2000},
                                            {"neverEnds": true}]}})");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start("C:\\Windows\\system32\\cmd.exe", "cmd.exe /C a", pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseBoth(pi);
    EXPECT_FALSE(Start(nullptr, "cmd.exe /C b", pi));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C c", pi));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 1999));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 1));
    CloseBoth(pi);
    ASSERT_TRUE(Start(nullptr, "cmd.exe /C d", pi));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 3600000)) << "an hour is not enough";
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    CloseBoth(pi);
    const std::string json = m.SaveJson();
    EXPECT_NE(std::string::npos, json.find("\"exitCode\": 5")) << json;
    EXPECT_NE(std::string::npos, json.find("\"applicationName\": \"C:\\\\Windows\\\\system32\\\\cmd.exe\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"startError\": 2")) << json;
    // A machine file run again keeps the earlier runs' launches.
    sim::Machine again;
    again.LoadJson(json);
    ASSERT_EQ(4u, again.process.launches.size());
    const sim::ProcessLaunch& first = again.process.launches[0];
    EXPECT_EQ("C:\\Windows\\system32\\cmd.exe", first.applicationName);
    EXPECT_EQ("cmd.exe /C a", first.commandLine);
    EXPECT_EQ("C:\\Windows\\system32\\cmd.exe", first.image);
    EXPECT_TRUE(first.started && first.finished && first.waitedFor);
    EXPECT_EQ(5u, first.exitCode);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), first.startupFlags);
    EXPECT_FALSE(again.process.launches[1].hasApplicationName);
    EXPECT_FALSE(again.process.launches[1].started);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), again.process.launches[1].startError);
    EXPECT_FALSE(again.process.launches[2].terminated);
    EXPECT_TRUE(again.process.launches[3].finished && again.process.launches[3].terminated);
    EXPECT_EQ(9u, again.process.launches[3].exitCode);
    sim::Machine other;
    other.LoadJson(R"({"process": {"launches": [{"commandLine": "cmd.exe", "startupOtherFieldsZero": false}]}})");
    ASSERT_EQ(1u, other.process.launches.size());
    EXPECT_FALSE(other.process.launches[0].startupOtherFieldsZero) << "a start with more of its record set";
}

struct RedirectionCase {
    const char* name;
    bool process32Bit;
    bool windows64Bit;
    bool works;
};
class Redirection : public SimTest, public ::testing::WithParamInterface<RedirectionCase> {};

TEST_P(Redirection, OnlyUnderWow64) {
    const RedirectionCase& c = GetParam();
    m.system.process32Bit = c.process32Bit;
    m.system.windows64Bit = c.windows64Bit;
    PVOID old = reinterpret_cast<PVOID>(0x77);
    SetLastError(0xDEADBEEF);
    const BOOL off = Wow64DisableWow64FsRedirection(&old);
    EXPECT_EQ(c.works ? TRUE : FALSE, off);
    if (!c.works) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), GetLastError());
        EXPECT_EQ(reinterpret_cast<PVOID>(0x77), old) << "the old value is left alone on failure";
        EXPECT_FALSE(m.process.FsRedirectionDisabled());
        EXPECT_FALSE(Wow64RevertWow64FsRedirection(old));
        return;
    }
    EXPECT_TRUE(m.process.FsRedirectionDisabled());
    // A second switch-off hands back "already off"; reverting it keeps it off.
    PVOID inner = nullptr;
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&inner));
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(inner));
    EXPECT_TRUE(m.process.FsRedirectionDisabled());
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
    EXPECT_FALSE(m.process.FsRedirectionDisabled());
}
INSTANTIATE_TEST_SUITE_P(Bitness, Redirection,
                         ::testing::Values(RedirectionCase{"X64ProgramOn64BitWindows", false, true, false},
                                           RedirectionCase{"X86ProgramUnderWow64", true, true, true},
                                           RedirectionCase{"X86ProgramOn32BitWindows", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
