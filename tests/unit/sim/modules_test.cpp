// kernel32 lookups (IsWow64Process and SetDefaultDllDirectories only where
// the machine has them), the system message texts, and DeleteMonitorA
// against a running spooler.
#include <string>

#include "sim_test.h"

namespace {

using IsWow64Fn = BOOL (*)(HANDLE, PBOOL);

class Modules : public SimTest {
protected:
    IsWow64Fn Lookup() {
        HMODULE k = GetModuleHandleA("KERNEL32.DLL");
        EXPECT_NE(nullptr, k);
        return reinterpret_cast<IsWow64Fn>(GetProcAddress(k, "IsWow64Process"));
    }
};

TEST_F(Modules, IsWow64ProcessAnswersForA32BitProgramOn64BitWindows) {
    m.system.process32Bit = true;
    IsWow64Fn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    BOOL wow = 7;
    EXPECT_TRUE(fn(GetCurrentProcess(), &wow));
    EXPECT_EQ(TRUE, wow);
    m.system.windows64Bit = false;
    EXPECT_TRUE(fn(GetCurrentProcess(), &wow));
    EXPECT_EQ(FALSE, wow);
    EXPECT_EQ(2u, m.CountCalls("IsWow64Process"));
}

TEST_F(Modules, MissingFunctionIs127AndUnknownModule126) {
    m.system.hasIsWow64Process = false;
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, Lookup());
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, GetModuleHandleA("user33"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleA("kernel32"), "iswow64process")) << "exports match exactly";
    // The highest ordinal is still an ordinal, not the address of a name.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleA("kernel32"), reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(0xFFFF))));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    const std::string text = m.Calls("GetProcAddress").back()->Text();
    EXPECT_NE(std::string::npos, text.find(", 65535) = failed")) << text;
}

TEST_F(Modules, FreeingKernel32SucceedsAndLeavesItLoaded) {
    HMODULE k = GetModuleHandleA("kernel32");
    SetLastError(0xDEADBEEF);
    EXPECT_TRUE(FreeLibrary(k));
    EXPECT_EQ(0xDEADBEEFu, GetLastError());
    EXPECT_TRUE(m.Misuses().empty());
    EXPECT_NE(nullptr, Lookup()) << "kernel32 answers still";
}

using SetDllDirsFn = BOOL (*)(DWORD);

SetDllDirsFn LookupSetDllDirs() {
    return reinterpret_cast<SetDllDirsFn>(GetProcAddress(GetModuleHandleA("kernel32"), "SetDefaultDllDirectories"));
}

TEST_F(Modules, SetDefaultDllDirectoriesKeepsTheSearchItWasGiven) {
    SetDllDirsFn fn = LookupSetDllDirs();
    ASSERT_NE(nullptr, fn);
    EXPECT_EQ(0u, m.process.defaultDllDirectories) << "the standard search until it is set";
    EXPECT_TRUE(fn(LOAD_LIBRARY_SEARCH_SYSTEM32));
    EXPECT_EQ(static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32), m.process.defaultDllDirectories);
    EXPECT_TRUE(fn(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_USER_DIRS));
    EXPECT_EQ(static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_USER_DIRS),
              m.process.defaultDllDirectories);
    EXPECT_EQ("SetDefaultDllDirectories(0x800) = TRUE", m.Calls("SetDefaultDllDirectories").at(0)->Text());
}

TEST_F(Modules, SetDefaultDllDirectoriesRefusesOtherFlags) {
    SetDllDirsFn fn = LookupSetDllDirs();
    ASSERT_NE(nullptr, fn);
    for (DWORD flags : {0x0u, 0x1u, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR),
                        static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32 | 0x8)}) {
        SetLastError(0xDEADBEEF);
        EXPECT_FALSE(fn(flags)) << flags;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError()) << flags;
    }
    EXPECT_EQ(0u, m.process.defaultDllDirectories);
}

TEST_F(Modules, AMachineWithoutSetDefaultDllDirectoriesHasNoSuchExport) {
    m.system.hasSetDefaultDllDirectories = false;
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, LookupSetDllDirs());
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    EXPECT_NE(nullptr, Lookup()) << "IsWow64Process stays";
    sim::Machine loaded;
    loaded.LoadJson(m.SaveJson());
    EXPECT_FALSE(loaded.system.hasSetDefaultDllDirectories) << "kept in the machine file";
}

class Messages : public SimTest {
protected:
    DWORD Format(DWORD code, char* buf, DWORD size) {
        return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                              LANG_USER_DEFAULT, buf, size, nullptr);
    }
};

TEST_F(Messages, SystemTextWithLineBreak) {
    char buf[256] = {};
    EXPECT_EQ(19u, Format(ERROR_ACCESS_DENIED, buf, 250));
    EXPECT_STREQ("Access is denied.\r\n", buf);
    EXPECT_NE(0u, Format(ERROR_SERVICE_DOES_NOT_EXIST, buf, 250));
    EXPECT_STREQ("The specified service does not exist as an installed service.\r\n", buf);
}

TEST_F(Messages, UnknownCodeIs317AndShortBuffer122) {
    char buf[8] = {};
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0u, Format(0x2000DEAD, buf, sizeof buf));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0u, Format(ERROR_ACCESS_DENIED, buf, sizeof buf));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// The debugger's channel: the journal keeps each string; a failing call
// loses it and leaves its error behind, as a real one may.
TEST_F(Messages, DebugStringsGoToTheJournal) {
    OutputDebugStringA("tool 1.0.0: start:");
    m.Fail("OutputDebugStringA", ERROR_ACCESS_DENIED);
    SetLastError(0);
    OutputDebugStringA("lost");
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    const auto calls = m.Calls("OutputDebugStringA");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("OutputDebugStringA(\"tool 1.0.0: start:\") = shown", calls[0]->Text());
    EXPECT_TRUE(calls[1]->faultInjected && calls[1]->faultReturned) << calls[1]->Text();
}

class Monitors : public SimTest {
protected:
    void SetUp() override {
        m.spooler.monitors.push_back({u"Zeph Monitor", u"Windows x64", u"zephmon3.dll"});
        m.spooler.monitors.push_back({u"Zeph Monitor", u"Windows NT x86", u"zephmon3.dll"});
    }
    std::pair<BOOL, DWORD> Delete(const char* env, const char* name) {
        std::string e = env ? env : "", n = name;
        SetLastError(0xDEADBEEF);
        const BOOL ok = DeleteMonitorA(nullptr, env ? &e[0] : nullptr, &n[0]);
        return {ok, GetLastError()};
    }
};

TEST_F(Monitors, DeletesTheNamedMonitorOfOneEnvironment) {
    const auto r = Delete("Windows x64", "zeph monitor");
    EXPECT_TRUE(r.first);
    ASSERT_EQ(1u, m.spooler.monitors.size());
    EXPECT_EQ(u"Windows NT x86", m.spooler.monitors[0].environment);
    EXPECT_EQ(static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR), Delete("Windows x64", "zeph monitor").second);
}

TEST_F(Monitors, NoEnvironmentMeansTheRunningWindows) {
    m.system.windows64Bit = false;
    EXPECT_TRUE(Delete(nullptr, "Zeph Monitor").first);
    ASSERT_EQ(1u, m.spooler.monitors.size());
    EXPECT_EQ(u"Windows x64", m.spooler.monitors[0].environment);
}

TEST_F(Monitors, StoppedSpoolerDoesNotAnswer) {
    m.services.Spooler().state = SERVICE_STOPPED;
    const auto r = Delete("Windows x64", "Zeph Monitor");
    EXPECT_FALSE(r.first);
    EXPECT_EQ(1722u, r.second) << "RPC server unavailable";
    EXPECT_EQ(2u, m.spooler.monitors.size());
}

}  // namespace
