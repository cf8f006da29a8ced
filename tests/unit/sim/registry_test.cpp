// The simulated registry against the documented behaviour of the calls.
#include <cstring>

#include "sim_test.h"

namespace {

class Registry : public SimTest {};

TEST_F(Registry, ThirtyTwoBitViewLivesBelowWow6432Node) {
    m.registry.SetString("HKLM\\SOFTWARE\\Wow6432Node\\Vendor", "v", "32");
    m.registry.SetString("HKLM\\SOFTWARE\\Vendor", "v", "64");
    struct Row { REGSAM sam; bool process32; const char* expected; };
    for (const Row& r : {Row{KEY_READ | KEY_WOW64_32KEY, false, "32"}, Row{KEY_READ | KEY_WOW64_64KEY, true, "64"},
                         Row{KEY_READ, true, "32"}, Row{KEY_READ, false, "64"}}) {
        m.system.process32Bit = r.process32;
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\vendor", 0, r.sam, &k));
        char buf[8] = {};
        DWORD cb = sizeof buf;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &cb));
        EXPECT_STREQ(r.expected, buf) << "sam " << r.sam << " process32 " << r.process32;
        RegCloseKey(k);
    }
}

TEST_F(Registry, EnumerationEndsWith259AndSmallBuffersGive234) {
    m.registry.Create("HKCU\\Software\\T\\alpha");
    m.registry.Create("HKCU\\Software\\T\\Beta");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k));
    char name[8];
    DWORD cch = sizeof name;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("alpha", name);
    EXPECT_EQ(5u, cch);
    cch = 4;   // "Beta" leaves no room for the terminator
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr));
    cch = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(k, 2, name, &cch, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(k);
}

TEST_F(Registry, QueryValueSizesAndMissingValues) {
    m.registry.SetString("HKLM\\SOFTWARE\\T", "", "default");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", 0, KEY_READ, &k));
    DWORD cb = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "", nullptr, nullptr, nullptr, &cb));
    EXPECT_EQ(8u, cb) << "ANSI text and its zero";
    char small[4];
    cb = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(k, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &cb));
    EXPECT_EQ(8u, cb);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(k, "absent", nullptr, nullptr, nullptr, &cb));
    DWORD subkeys = 9, maxData = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                              nullptr, &maxData, nullptr, nullptr));
    EXPECT_EQ(0u, subkeys);
    EXPECT_EQ(16u, maxData) << "longest data is reported in UTF-16 bytes";
    RegCloseKey(k);
}

TEST_F(Registry, DeletingAKeyWithSubkeysIsRefused) {
    m.registry.Create("HKCU\\Software\\P\\child");
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\P"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\P\\child"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\P"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\P"));
}

TEST_F(Registry, DeleteKeyExHonoursTheViewFlag) {
    m.registry.Create("HKLM\\SOFTWARE\\Wow6432Node\\O\\dev");
    m.registry.Create("HKLM\\SOFTWARE\\O\\dev");
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\O\\dev", KEY_WOW64_32KEY, 0));
    EXPECT_FALSE(m.registry.HasKey("HKLM\\SOFTWARE\\Wow6432Node\\O\\dev"));
    EXPECT_TRUE(m.registry.HasKey("HKLM\\SOFTWARE\\O\\dev"));
}

TEST_F(Registry, AHandleToADeletedKeyAnswersKeyDeleted) {
    m.registry.Create("HKCU\\Software\\Gone");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Gone", 0, KEY_ALL_ACCESS, &k));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Gone"));
    DWORD v = 1;
    EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(k));
}

TEST_F(Registry, WideAndNarrowFormsSeeTheSameText) {
    m.system.ansiCodePage = 1252;
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &k, nullptr));
    const char text[] = "Caf\xE9";   // é in code page 1252
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(k, "n", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    char16_t wide[8] = {};
    DWORD cb = sizeof wide;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"n", nullptr, nullptr, reinterpret_cast<LPBYTE>(wide), &cb));
    EXPECT_EQ(std::u16string(u"Caf\u00e9"), std::u16string(wide));
    EXPECT_EQ(10u, cb);
    RegCloseKey(k);
    EXPECT_EQ(u8"Caf\u00e9", m.registry.GetString("HKLM\\SOFTWARE\\T", "n"));
}

TEST_F(Registry, AccessMaskIsEnforced) {
    m.registry.Create("HKCU\\Software\\R");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\R", 0, KEY_READ, &k));
    DWORD v = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
    RegCloseKey(k);
}

TEST_F(Registry, LeakedKeyIsReported) {
    m.registry.Create("HKCU\\Software\\L");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\L", 0, KEY_READ, &k));
    ASSERT_EQ(1u, m.Leaks().size());
    EXPECT_NE(std::string::npos, m.Leaks()[0].find("Software\\L")) << m.Leaks()[0];
    RegCloseKey(k);
}

}  // namespace
