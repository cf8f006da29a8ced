// Journal, faults, printer enumeration, installer properties and JSON.
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

class Machine : public SimTest {};

TEST_F(Machine, FaultsHitEveryCallOrOnlyTheNth) {
    m.registry.Create("HKCU\\Software\\F");
    m.Fail("RegOpenKeyExA", ERROR_ACCESS_DENIED, 2);
    HKEY k = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\F", 0, KEY_READ, &k));
    RegCloseKey(k);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\F", 0, KEY_READ, &k));
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\F", 0, KEY_READ, &k));
    RegCloseKey(k);
    m.Fail("EnumPrintersA", 1722);
    DWORD needed = 0, count = 0;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(1722u, GetLastError());
}

TEST_F(Machine, JournalRecordsArgumentsAndResults) {
    HKEY k = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, KEY_READ, &k);
    ASSERT_EQ(1u, m.journal.size());
    EXPECT_EQ("RegOpenKeyExA(HKLM, \"SOFTWARE\\Missing\", 0, 0x20019) = 2", m.journal[0].Text());
}

TEST_F(Machine, EnumPrintersFollowsTheSizeProtocol) {
    m.spooler.AddPrinter("First", "Driver A", "USB001");
    m.spooler.AddPrinter("Second", "Driver B", "LPT1:", 3);
    DWORD needed = 0, count = 0;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    ASSERT_GT(needed, 2 * sizeof(PRINTER_INFO_2A));
    std::vector<BYTE> buf(needed);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed - 1, &needed, &count));
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count));
    ASSERT_EQ(2u, count);
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    EXPECT_STREQ("First", info[0].pPrinterName);
    EXPECT_STREQ("Driver B", info[1].pDriverName);
    EXPECT_STREQ("USB001", info[0].pPortName);
    EXPECT_EQ(3u, info[1].cJobs);
    for (int i = 0; i < 2; ++i) {   // every string lies inside the buffer
        const BYTE* p = reinterpret_cast<const BYTE*>(info[i].pPrinterName);
        EXPECT_TRUE(p >= buf.data() && p < buf.data() + needed);
    }
}

TEST_F(Machine, EnumPrintersWideCarriesTextBeyondTheCodePage) {
    m.spooler.AddPrinter(u8"\u30ec\u30b8", u8"Kestra \u30c9\u30e9\u30a4\u30d0");
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(u"Kestra \u30c9\u30e9\u30a4\u30d0"), std::u16string(info[0].pDriverName));
}

TEST_F(Machine, MsiPropertyLongerThanTheBuffer) {
    const uint32_t h = m.msi.NewInstall();
    m.msi.SetProperty(h, "PD_NAME", "ABCDEFGHIJ");
    char16_t buf[4];
    DWORD cch = 4;
    EXPECT_EQ(static_cast<UINT>(ERROR_MORE_DATA), MsiGetPropertyW(h, u"PD_NAME", buf, &cch));
    EXPECT_EQ(10u, cch);
    EXPECT_EQ(std::u16string(u"ABC"), std::u16string(buf));
    // Exactly the value's length leaves no room for its zero.
    m.msi.SetProperty(h, "PD_NAME", "ABCD");
    cch = 4;
    EXPECT_EQ(static_cast<UINT>(ERROR_MORE_DATA), MsiGetPropertyW(h, u"PD_NAME", buf, &cch));
    EXPECT_EQ(4u, cch);
    EXPECT_EQ(std::u16string(u"ABC"), std::u16string(buf));
    cch = 4;
    EXPECT_EQ(0u, MsiGetPropertyW(h, u"UNSET", buf, &cch));
    EXPECT_EQ(0u, cch);
    EXPECT_EQ(std::u16string(), std::u16string(buf));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiGetPropertyW(h + 99, u"PD_NAME", buf, &cch));
}

TEST_F(Machine, MsiPropertyWithNoBufferAnswersItsLength) {
    const uint32_t h = m.msi.NewInstall();
    m.msi.SetProperty(h, "PD_NAME", "ABCDEFGHIJ");
    struct Row { const char16_t* name; DWORD cchIn; DWORD cchOut; };
    for (const Row& r : {Row{u"PD_NAME", 0, 10}, Row{u"PD_NAME", 50, 10}, Row{u"UNSET", 0, 0}}) {
        DWORD cch = r.cchIn;
        EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS), MsiGetPropertyW(h, r.name, nullptr, &cch))
            << sim::WideToUtf8(r.name) << " with size " << r.cchIn;
        EXPECT_EQ(r.cchOut, cch) << sim::WideToUtf8(r.name) << " with size " << r.cchIn;
    }
    char16_t buf[4] = {u'x'};
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER), MsiGetPropertyW(h, u"PD_NAME", buf, nullptr))
        << "a buffer without its size";
}

TEST_F(Machine, SettingAnEmptyValueRemovesTheProperty) {
    const uint32_t h = m.msi.NewInstall();
    EXPECT_EQ(0u, MsiSetPropertyW(h, u"PD_NAME", u"QLX420"));
    EXPECT_EQ(0u, MsiSetPropertyW(h, u"PD_NAME", u""));
    char16_t buf[16] = {u'x'};
    DWORD cch = 16;
    EXPECT_EQ(0u, MsiGetPropertyW(h, u"PD_NAME", buf, &cch));
    EXPECT_EQ(0u, cch);
    EXPECT_EQ(std::u16string(), std::u16string(buf));
}

TEST_F(Machine, HeapAllocLeavesTheLastErrorAlone) {
    SetLastError(0xDEADBEEF);
    void* p = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0xDEADBEEFu, GetLastError());
    EXPECT_EQ(0, static_cast<const char*>(p)[15]);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
}

TEST_F(Machine, EnvironmentVariablesFollowTheSizeProtocol) {
    m.system.SetEnv("KestraHome", "D:\\Kestra");
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(10u, GetEnvironmentVariableA("KESTRAHOME", buf, 9)) << "the size it needs, with the zero";
    EXPECT_EQ(9u, GetEnvironmentVariableA("KestraHome", buf, sizeof buf));
    EXPECT_STREQ("D:\\Kestra", buf);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(0u, GetEnvironmentVariableA("KestraHomeless", buf, sizeof buf));
    EXPECT_EQ(203u /* ERROR_ENVVAR_NOT_FOUND */, GetLastError());
}

TEST_F(Machine, JsonRoundTripKeepsTheMachine) {
    m.registry.SetString("HKLM\\SOFTWARE\\Wow6432Node\\O\\k", "", "Svc");
    m.registry.SetDword("HKCU\\Software\\Orvanta\\Lumacrest", "Speed", 2);
    m.spooler.AddPrinter("POS-1", "Kestra QLX243VW Cutter", "USB001", 4);
    m.system.ansiCodePage = 932;
    m.system.SetEnv("SystemRoot", "D:\\Win");
    const uint32_t h = m.msi.NewInstall();
    m.msi.SetProperty(h, "PD_NAME", "QLX420");

    sim::Machine copy;
    copy.LoadJson(m.SaveJson());
    EXPECT_EQ("Svc", copy.registry.GetString("HKLM\\SOFTWARE\\Wow6432Node\\O\\k", ""));
    EXPECT_EQ(2u, copy.registry.GetDword("HKCU\\Software\\Orvanta\\Lumacrest", "Speed"));
    ASSERT_EQ(1u, copy.spooler.printers.size());
    EXPECT_EQ(4u, copy.spooler.printers[0].jobs);
    EXPECT_EQ(932u, copy.system.ansiCodePage);
    EXPECT_EQ("D:\\Win", copy.system.GetEnv("SYSTEMROOT"));
    EXPECT_EQ("QLX420", copy.msi.GetProperty(h, "PD_NAME"));
}

// The saved journal reads as text: a wide call's line is UTF-8 already, a
// narrow call's is decoded from the machine's code page.
TEST_F(Machine, SavedJournalLinesAreText) {
    GetFileAttributesW(u"C:\\\u00A9.txt");
    GetFileAttributesA("C:\\\x80.txt");
    const auto saved = nlohmann::ordered_json::parse(m.SaveJson());
    ASSERT_EQ(2u, saved["journal"].size());
    EXPECT_EQ(u8"GetFileAttributesW(\"C:\\\u00A9.txt\") = failed", saved["journal"][0].get<std::string>());
    EXPECT_EQ(u8"GetFileAttributesA(\"C:\\\u20AC.txt\") = failed", saved["journal"][1].get<std::string>());
}

TEST_F(Machine, AMachineFileThatCannotBeWrittenIsAnError) {
    EXPECT_THROW(m.SaveFile("/nonexistent-folder/machine.json"), std::runtime_error);
}

TEST_F(Machine, BadJsonIsRefusedWithAReason) {
    sim::Machine other;
    EXPECT_THROW(other.LoadJson("{ not json"), std::runtime_error);
    EXPECT_THROW(other.LoadJson("[1,2]"), std::runtime_error);
    EXPECT_THROW(other.LoadJson("{\"spooler\":{\"printers\":[{\"jobs\":\"many\"}]}}"), std::runtime_error);
}

// What Windows would not forgive is a misuse the test fails on, naming the
// call: the machine forgives nothing silently.
struct MisuseCase {
    const char* name;
    void (*misuse)();
    const char* call;   // the call the misuse names
};

class MachineMisuse : public Machine, public ::testing::WithParamInterface<MisuseCase> {};

// A key of the user's, open with every right.
HKEY NewKey() {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
}

TEST_P(MachineMisuse, IsRecordedWithTheCall) {
    GetParam().misuse();
    ASSERT_EQ(1u, m.Misuses().size()) << Journal();
    EXPECT_EQ(0u, m.Misuses()[0].find(std::string(GetParam().call) + ": ")) << m.Misuses()[0];
    m.ClearMisuses();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MachineMisuse,
    ::testing::Values(
        MisuseCase{"SecondHeapFree",
                   [] {
                       void* p = HeapAlloc(GetProcessHeap(), 0, 16);
                       EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
                       EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, p));
                   },
                   "HeapFree"},
        MisuseCase{"SecondRegCloseKey",
                   [] {
                       HKEY key = NewKey();
                       EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
                       EXPECT_NE(ERROR_SUCCESS, RegCloseKey(key));
                   },
                   "RegCloseKey"},
        MisuseCase{"CallOnAClosedKey",
                   [] {
                       HKEY key = NewKey();
                       EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
                       EXPECT_NE(ERROR_SUCCESS, RegSetValueExA(key, "v", 0, REG_SZ,
                                                               reinterpret_cast<const BYTE*>("x"), 2));
                   },
                   "RegSetValueExA"},
        MisuseCase{"KeyClosedWithCloseHandle",
                   [] {
                       HKEY key = NewKey();
                       EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(key)));
                       EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
                   },
                   "CloseHandle"},
        MisuseCase{"SecondFindClose",
                   [] {
                       WIN32_FIND_DATAA fd;
                       HANDLE h = FindFirstFileA("C:\\Windows\\*", &fd);
                       ASSERT_NE(INVALID_HANDLE_VALUE, h);
                       EXPECT_TRUE(FindClose(h));
                       EXPECT_FALSE(FindClose(h));
                   },
                   "FindClose"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record's template takes its fields once ("[1]" in a field stays as it
// is); only an INFO message reaches the installation's log; the record is a
// handle the machine accounts for.
TEST_F(Machine, MsiInfoMessageGoesToTheInstallationsLog) {
    const uint32_t h = m.msi.NewInstall();
    const MSIHANDLE record = MsiCreateRecord(1);
    ASSERT_NE(0u, record);
    EXPECT_EQ(1u, m.OpenHandleCount());
    EXPECT_EQ(0u, MsiRecordSetStringW(record, 0, u"CheckPD: [1] and [2]"));
    EXPECT_EQ(0u, MsiRecordSetStringW(record, 1, u"PD_NAME \u201c[1]\u201d"));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER), MsiRecordSetStringW(record, 2, u"beyond the count"));
    EXPECT_EQ(0, MsiProcessMessage(h, INSTALLMESSAGE_INFO, record));
    EXPECT_EQ(0, MsiProcessMessage(h, INSTALLMESSAGE_WARNING, record));
    EXPECT_EQ(-1, MsiProcessMessage(h + 99, INSTALLMESSAGE_INFO, record));
    EXPECT_EQ(std::vector<std::string>{u8"CheckPD: PD_NAME \u201c[1]\u201d and [2]"}, m.msi.installs[h].log);
    EXPECT_EQ(0u, MsiCloseHandle(record));
    EXPECT_EQ(0u, m.OpenHandleCount());
    EXPECT_EQ(-1, MsiProcessMessage(h, INSTALLMESSAGE_INFO, record));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiCloseHandle(record));
    EXPECT_EQ((std::vector<std::string>{"MsiProcessMessage", "MsiCloseHandle"}), TakeMisusedCalls());
}

TEST_F(Machine, CodePage932NeverFoldsATrailByte) {
    m.system.ansiCodePage = 932;
    char text[] = "\x83\x41" "A\x83\x5C" "b";   // ア, A, ソ, b
    CharLowerBuffA(text, 6);
    EXPECT_EQ(std::string("\x83\x41" "a\x83\x5C" "b"), std::string(text));
    EXPECT_EQ(std::string("\x83\x41"), sim::WideToAnsi(sim::AnsiToWide("\x83\x41", 932), 932));
}

}  // namespace
