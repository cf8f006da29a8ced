// setupapi on the simulated machine: loaded and freed, SetupWriteTextLog
// found only where the machine exports it, the text logs it writes (header,
// entry format, levels by LogLevel, categories by LogMask, the length of an
// entry), and MoveFileExA's deletions and moves at the next restart.
#include <string>
#include <vector>

#include "sim/setup_logs.h"
#include "sim_test.h"

namespace {

using WriteTextLogFn = VOID (*)(SP_LOG_TOKEN, DWORD, DWORD, PCSTR, ...);

const char kSetupKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";
const char kAppLog[] = "C:\\Windows\\INF\\setupapi.app.log";

class SetupLog : public SimTest {
protected:
    void TearDown() override {
        if (h_) FreeLibrary(h_);
        SimTest::TearDown();
    }
    WriteTextLogFn Lookup() {
        h_ = LoadLibraryA("C:\\Windows\\system32\\setupapi.dll");
        EXPECT_NE(nullptr, h_);
        return reinterpret_cast<WriteTextLogFn>(reinterpret_cast<void (*)()>(GetProcAddress(h_, "SetupWriteTextLog")));
    }
    std::vector<std::string> Entries() const { return sim::LogEntries(m.files, kAppLog); }
    HMODULE h_ = nullptr;
};

TEST_F(SetupLog, LoadsByNameOrSystemFolderPathOnlyAndCountsEachLoad) {
    HMODULE byName = LoadLibraryA("SETUPAPI.DLL");
    HMODULE byPath = LoadLibraryA("c:\\windows\\System32\\setupapi.dll");
    ASSERT_NE(nullptr, byName);
    EXPECT_EQ(byName, byPath) << "one module, loaded twice";
    EXPECT_EQ(byName, GetModuleHandleA("setupapi"));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, LoadLibraryA("C:\\Users\\Public\\setupapi.dll")) << "only the system folder's";
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryA("advapi32.dll"));
    EXPECT_TRUE(FreeLibrary(byName));
    EXPECT_EQ(1u, m.Leaks().size()) << "one load is left";
    EXPECT_TRUE(FreeLibrary(byPath));
    EXPECT_EQ(nullptr, GetModuleHandleA("setupapi.dll")) << "no longer loaded";
    EXPECT_FALSE(FreeLibrary(byPath));
    EXPECT_EQ(std::vector<std::string>{"FreeLibrary"}, TakeMisusedCalls());
}

TEST_F(SetupLog, WithoutTheExportTheLookupFindsNothing) {
    m.system.hasSetupWriteTextLog = false;
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(nullptr, Lookup());
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleA("kernel32"), "SetupWriteTextLog")) << "not kernel32's";
}

TEST_F(SetupLog, ANewLogBeginsWithItsHeaderAndEachEntryIsOneLine) {
    m.system.SetLocalTime(2024, 5, 6, 10, 11, 12, 345);
    WriteTextLogFn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_SUMMARY | TXTLOG_TIMESTAMP, "%s %d", "first", 1);
    fn(LOGTOKEN_SETUPAPI_APPLOG, TXTLOG_VENDOR, TXTLOG_ERROR, "second");
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_DEVINST, TXTLOG_WARNING, "third");
    EXPECT_EQ("[Device Install Log]\r\n"
              "     OS Version = 10.0.19045\r\n"
              "     Service Pack = 0.0\r\n"
              "     Suite = 0x0100\r\n"
              "     ProductType = 1\r\n"
              "     Architecture = amd64\r\n"
              "\r\n"
              "[BeginLog]\r\n"
              "     2024/05/06 10:11:12.345: ...: first 1\r\n"
              "!!!  ...: second\r\n"
              "!    dvi: third\r\n",
              m.files.ReadText(kAppLog));
    EXPECT_EQ("SetupWriteTextLog(0x0, 0x80000000, 0x10004, \"%s %d\", \"first 1\") = written",
              m.Calls("SetupWriteTextLog").at(0)->Text());
}

TEST_F(SetupLog, TheDeviceLogAndNoLogByTheirTokens) {
    WriteTextLogFn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    fn(LOGTOKEN_SETUPAPI_DEVLOG, TXTLOG_VENDOR, TXTLOG_DETAILS, "to the device log");
    fn(LOGTOKEN_NO_LOG, TXTLOG_VENDOR, TXTLOG_ERROR, "nowhere");
    fn(LOGTOKEN_SETUPAPI_DEVLOG, TXTLOG_VENDOR, TXTLOG_DETAILS, "!");
    fn(LOGTOKEN_SETUPAPI_DEVLOG, TXTLOG_VENDOR, TXTLOG_DETAILS, nullptr);
    EXPECT_EQ((std::vector<std::string>{"   . ...: to the device log", "   . ...: !"}),
              sim::LogEntries(m.files, "C:\\Windows\\INF\\setupapi.dev.log"));
    EXPECT_FALSE(m.files.Exists(kAppLog));
    EXPECT_EQ("not written: no message", m.Calls("SetupWriteTextLog").back()->result);
}

// LogLevel's low byte sets the application log's level: 0 the default
// (TXTLOG_SUMMARY from Windows 7 on), 0x01-0x0F off, 0x10-0x7F its high
// digit; LogMask the categories (none given: all).
struct LevelCase {
    const char* name;
    bool setLevel;
    DWORD logLevel;
    bool setMask;
    DWORD logMask;
    std::vector<std::string> entries;   // of an error, a warning, a summary and a details entry, in that order
};
class SetupLogLevels : public SetupLog, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SetupLogLevels, WriteWhatTheLevelAndTheMaskLetThrough) {
    const LevelCase& c = GetParam();
    if (c.setLevel) m.registry.SetDword(kSetupKey, "LogLevel", c.logLevel);
    if (c.setMask) m.registry.SetDword(kSetupKey, "LogMask", c.logMask);
    WriteTextLogFn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_ERROR, "error");
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_WARNING, "warning");
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_SUMMARY, "summary");
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_DETAILS, "details");
    EXPECT_EQ(c.entries, Entries());
    EXPECT_EQ(!c.entries.empty(), m.files.Exists(kAppLog)) << "a log with nothing to write is not made";
}

const std::vector<std::string> kUpToSummary{"!!!  ...: error", "!    ...: warning", "     ...: summary"};

INSTANTIATE_TEST_SUITE_P(Rows, SetupLogLevels, ::testing::Values(
    LevelCase{"NoValue", false, 0, false, 0, kUpToSummary},
    LevelCase{"Zero", true, 0, false, 0, kUpToSummary},
    LevelCase{"Off", true, 0x01, false, 0, {}},
    LevelCase{"OffAtF", true, 0x0F, false, 0, {}},
    LevelCase{"ErrorsOnly", true, 0x10, false, 0, {"!!!  ...: error"}},
    LevelCase{"WarningsAndErrors", true, 0x20, false, 0, {"!!!  ...: error", "!    ...: warning"}},
    LevelCase{"Details", true, 0x50, false, 0,
              {"!!!  ...: error", "!    ...: warning", "     ...: summary", "     ...: details"}},
    LevelCase{"DeviceLogOffOnly", true, 0x0100, false, 0, kUpToSummary},
    LevelCase{"MaskOfTheVendor", false, 0, true, TXTLOG_VENDOR, kUpToSummary},
    LevelCase{"MaskOfOthers", false, 0, true, TXTLOG_DEVINST | TXTLOG_DRIVER_STORE, {}},
    LevelCase{"MaskZero", false, 0, true, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupLog, WindowsVistaHasItsOwnDefault) {
    m.system.osMajorVersion = 6;
    m.system.osMinorVersion = 0;
    m.system.osServicePackMajor = 2;
    WriteTextLogFn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_WARNING, "warning");
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_SUMMARY, "summary");
    EXPECT_EQ(std::vector<std::string>{"!    ...: warning"}, Entries());
}

// An entry holds at most 336 characters, whole double-byte ones.
TEST_F(SetupLog, ALongEntryIsCutAtItsLength) {
    m.system.ansiCodePage = 932;
    WriteTextLogFn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    std::string katakana;
    for (int i = 0; i < 200; ++i) katakana += "\x83\x41";
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_SUMMARY, "x%s", katakana.c_str());
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_SUMMARY, "%s", std::string(400, 'y').c_str());
    const auto entries = Entries();
    ASSERT_EQ(2u, entries.size());
    // 11 characters of prefix, category and "x", then as many whole
    // double-byte characters as fit in 336: one byte stays free.
    EXPECT_EQ(335u, entries[0].size());
    EXPECT_EQ("     ...: x" + katakana.substr(0, 324), entries[0]);
    EXPECT_EQ(336u, entries[1].size());
}

TEST_F(SetupLog, AFailingCallWritesNothingAndLeavesItsError) {
    WriteTextLogFn fn = Lookup();
    ASSERT_NE(nullptr, fn);
    m.Fail("SetupWriteTextLog", ERROR_ACCESS_DENIED);
    SetLastError(0xDEADBEEF);
    fn(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_ERROR, "lost");
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(m.files.Exists(kAppLog));
}

// ---- MoveFileExA at the next restart ----

class RestartMoves : public SimTest {
protected:
    std::vector<std::u16string> Pending() const {
        const sim::RegKey* key = m.registry.Key(sim::kSessionManagerKey);
        sim::RegValue* v = key ? const_cast<sim::RegKey*>(key)->FindValue(u"PendingFileRenameOperations") : nullptr;
        if (!v) return {};
        EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), v->type);
        std::u16string all;
        for (size_t i = 0; i + 1 < v->data.size(); i += 2)
            all += static_cast<char16_t>(v->data[i] | v->data[i + 1] << 8);
        std::vector<std::u16string> strings;
        size_t start = 0;
        while (start < all.size()) {
            const size_t end = all.find(u'\0', start);
            strings.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return strings;
    }
};

TEST_F(RestartMoves, EachOperationIsAPairInThePendingList) {
    m.files.WriteText("C:\\Windows\\system32\\held.dll", "MZ");
    m.files.SetInUse("C:\\Windows\\system32\\held.dll");
    EXPECT_TRUE(MoveFileExA("C:\\Windows\\system32\\held.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    const std::vector<std::u16string> expected{u"\\??\\C:\\Windows\\system32\\held.dll", u"", u"\\??\\C:\\a.txt",
                                               u"!\\??\\C:\\b.txt", u""};
    EXPECT_EQ(expected, Pending()) << "two pairs, then the list's closing empty string";
    EXPECT_TRUE(m.files.Exists("C:\\Windows\\system32\\held.dll")) << "nothing moves before the restart";
}

TEST_F(RestartMoves, OnlyTheMoveAtTheRestartIsModelled) {
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(MoveFileExA("C:\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(MoveFileExA("C:\\a.txt", "C:\\b.txt", 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED), GetLastError());
    EXPECT_FALSE(MoveFileExA("C:\\", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << "the drive's root";
    EXPECT_TRUE(Pending().empty());
}

// A file held open without delete sharing, by a handle of the program or
// by another program, cannot be deleted now.
TEST_F(RestartMoves, AHeldFileRefusesItsDeletion) {
    m.files.WriteText("C:\\Windows\\system32\\held.dll", "MZ");
    HANDLE h = CreateFileA("C:\\Windows\\system32\\held.dll", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\system32\\held.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    CloseHandle(h);
    m.files.SetInUse("C:\\Windows\\system32\\held.dll");
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\system32\\held.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
}

}  // namespace
