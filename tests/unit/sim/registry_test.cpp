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

// A relative open of a 64-bit view handle with KEY_WOW64_32KEY, and the
// 32-bit key spelled with Wow6432Node, reach the 32-bit key.
struct ViewRow {
    const char* name;
    const char* parent;   // opened from HKLM in the 64-bit view; "" for HKLM itself
    const char* sub;
    REGSAM sam;
    const char* expected;
};
class RegistryViews : public Registry, public ::testing::WithParamInterface<ViewRow> {};

TEST_P(RegistryViews, ReachTheKeyOfTheView) {
    const ViewRow& r = GetParam();
    m.system.process32Bit = false;
    m.registry.SetString("HKLM\\SOFTWARE\\Wow6432Node\\Vendor\\App", "v", "32");
    m.registry.SetString("HKLM\\SOFTWARE\\Vendor\\App", "v", "64");
    HKEY parent = HKEY_LOCAL_MACHINE;
    if (*r.parent) {
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, r.parent, 0, KEY_READ | KEY_WOW64_64KEY, &parent));
    }
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, r.sub, 0, r.sam, &k)) << r.name;
    char buf[8] = {};
    DWORD cb = sizeof buf;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &cb));
    EXPECT_STREQ(r.expected, buf) << r.name;
    RegCloseKey(k);
    if (parent != HKEY_LOCAL_MACHINE) RegCloseKey(parent);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistryViews, ::testing::Values(
    ViewRow{"RelativeFromSoftware32", "SOFTWARE", "Vendor\\App", KEY_READ | KEY_WOW64_32KEY, "32"},
    ViewRow{"RelativeFromSoftware64", "SOFTWARE", "Vendor\\App", KEY_READ, "64"},
    ViewRow{"RelativeFromVendor32", "Software\\Vendor", "App", KEY_READ | KEY_WOW64_32KEY, "32"},
    ViewRow{"RelativeFromVendor64", "Software\\Vendor", "App", KEY_READ | KEY_WOW64_64KEY, "64"},
    ViewRow{"SpelledIn64BitView", "", "Software\\Wow6432Node\\Vendor\\App", KEY_READ, "32"},
    ViewRow{"SpelledWith32Flag", "", "Software\\Wow6432Node\\Vendor\\App", KEY_READ | KEY_WOW64_32KEY, "32"},
    ViewRow{"SpelledBelowSoftware", "SOFTWARE", "Wow6432Node\\Vendor\\App", KEY_READ, "32"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key inside Wow6432Node is its own 32-bit counterpart, however the node's
// name is spelled; a key of the 64-bit view only gets its 32-bit
// counterpart made when a key is created below it in the 32-bit view.
TEST_F(Registry, RelativeCallsInThe32BitViewFromA64BitHandle) {
    m.system.process32Bit = false;
    m.registry.Key("HKLM\\SOFTWARE\\Wow6432Node")->name = u"WOW6432Node";   // as Windows itself spells it
    m.registry.SetString("HKLM\\SOFTWARE\\WOW6432NODE\\Vendor\\App", "v", "32");
    HKEY parent = nullptr, k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432NODE\\Vendor", 0, KEY_READ | KEY_WOW64_64KEY, &parent));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, "App", 0, KEY_READ | KEY_WOW64_32KEY, &k));
    char buf[8] = {};
    DWORD cb = sizeof buf;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &cb));
    EXPECT_STREQ("32", buf);
    RegCloseKey(k);
    RegCloseKey(parent);

    m.registry.Create("HKLM\\SOFTWARE\\Only64");
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Only64", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &parent));
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                                             &k, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    EXPECT_TRUE(m.registry.HasKey("HKLM\\SOFTWARE\\Wow6432Node\\Only64\\Sub"));
    EXPECT_FALSE(m.registry.HasKey("HKLM\\SOFTWARE\\Only64\\Sub"));
    RegCloseKey(k);
    RegCloseKey(parent);
}

TEST_F(Registry, ThePredefinedRootsTakeCallsThemselves) {
    m.registry.SetString("HKU\\.DEFAULT\\Software\\T", "v", "u");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_USERS, ".DEFAULT\\Software\\T", 0, KEY_READ, &k));
    RegCloseKey(k);
    const DWORD one = 1;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(HKEY_CURRENT_USER, "RootValue", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
    DWORD read = 0, cb = sizeof read;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(HKEY_CURRENT_USER, "RootValue", nullptr, nullptr, reinterpret_cast<LPBYTE>(&read), &cb));
    EXPECT_EQ(1u, read);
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
    // Without a size the type alone is answered; data without its size is refused.
    DWORD type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "", nullptr, &type, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExA(k, "", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), nullptr));
    // Text stored with its zero is copied as it is: nothing written after it.
    char roomy[12];
    std::memset(roomy, 'x', sizeof roomy);
    cb = sizeof roomy;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "", nullptr, nullptr, reinterpret_cast<LPBYTE>(roomy), &cb));
    EXPECT_EQ(8u, cb);
    EXPECT_STREQ("default", roomy);
    EXPECT_EQ('x', roomy[8]);
    DWORD subkeys = 9, maxData = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                              nullptr, &maxData, nullptr, nullptr));
    EXPECT_EQ(0u, subkeys);
    EXPECT_EQ(16u, maxData) << "longest data is reported in UTF-16 bytes";
    RegCloseKey(k);
    // The machine's own reads, which the tests check the machine with, find
    // nothing where nothing is.
    EXPECT_EQ("", m.registry.GetString("HKLM\\SOFTWARE\\T", "absent"));
    EXPECT_EQ(nullptr, m.registry.Key(""));
    EXPECT_EQ(nullptr, m.registry.Key("\\"));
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

TEST_F(Registry, NarrowTextWithoutItsTerminatorIsStoredWithOne) {
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &k, nullptr));
    struct Row { const char* name; DWORD type; DWORD cb; DWORD cbStored; };
    for (const Row& r : {Row{"sz", REG_SZ, 3, 8}, Row{"szWithZero", REG_SZ, 4, 8}, Row{"expand", REG_EXPAND_SZ, 3, 8},
                         Row{"binary", REG_BINARY, 3, 3}}) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, r.name, 0, r.type, reinterpret_cast<const BYTE*>("abc"), r.cb));
        const sim::RegValue* v = m.registry.Key("HKCU\\Software\\T")->FindValue(sim::Utf8ToWide(r.name));
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(r.cbStored, v->data.size()) << r.name << ": got " << v->data.size() << ", expected " << r.cbStored;
        DWORD cb = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, r.name, nullptr, nullptr, nullptr, &cb));
        EXPECT_EQ(r.type == REG_BINARY ? 3u : 4u, cb) << r.name;
    }
    RegCloseKey(k);
}

TEST_F(Registry, ReadsOfUnterminatedTextAddTheTerminatorWhenThereIsRoom) {
    // Stored as the W form was given it: three characters and no zero.
    m.registry.SetBinary("HKCU\\Software\\T", "v", {'a', 0, 'b', 0, 'c', 0}, REG_SZ);
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k));
    struct Row { bool wide; DWORD cbBuffer; DWORD cbData; bool terminated; };
    for (const Row& r : {Row{false, 8, 3, true}, Row{false, 3, 3, false}, Row{true, 16, 6, true},
                         Row{true, 7, 6, false}}) {
        BYTE buf[16];
        std::memset(buf, 'x', sizeof buf);
        DWORD cb = r.cbBuffer;
        const LONG rc = r.wide ? RegQueryValueExW(k, u"v", nullptr, nullptr, buf, &cb)
                               : RegQueryValueExA(k, "v", nullptr, nullptr, buf, &cb);
        const std::string row = std::string(r.wide ? "W" : "A") + " into " + std::to_string(r.cbBuffer);
        ASSERT_EQ(ERROR_SUCCESS, rc) << row;
        EXPECT_EQ(r.cbData, cb) << row << ": the size stays the stored one";
        const bool zero = r.wide ? (buf[6] == 0 && buf[7] == 0) : buf[3] == 0;
        EXPECT_EQ(r.terminated, zero) << row;
        if (!r.terminated) {
            EXPECT_EQ('x', buf[r.cbData]) << row << ": nothing written past the buffer";
        }
        // The same from the enumeration.
        char name[4];
        DWORD cchName = sizeof name;
        std::memset(buf, 'x', sizeof buf);
        cb = r.cbBuffer;
        ASSERT_EQ(ERROR_SUCCESS, r.wide ? RegEnumValueW(k, 0, reinterpret_cast<LPWSTR>(name), &cchName, nullptr,
                                                        nullptr, buf, &cb)
                                        : RegEnumValueA(k, 0, name, &cchName, nullptr, nullptr, buf, &cb));
        EXPECT_EQ(r.terminated, r.wide ? (buf[6] == 0 && buf[7] == 0) : buf[3] == 0) << row << " (enumerated)";
    }
    RegCloseKey(k);
}

TEST_F(Registry, EnumValueWithAShortNameGives234WithTheDataSizeAndType) {
    m.registry.SetDword("HKCU\\Software\\T", "LongName", 7);
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k));
    char name[4];
    DWORD cchName = sizeof name, type = 0xDEADBEEF, cb = 0xDEADBEEF;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(k, 0, name, &cchName, nullptr, &type, nullptr, &cb));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(4u, cb);
    RegCloseKey(k);
}

TEST_F(Registry, DeletingWithNoSubkeyNameDeletesTheKeyItself) {
    m.registry.Create("HKCU\\Software\\P\\child");
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\P\\child", 0, KEY_ALL_ACCESS, &k));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(k, ""));
    EXPECT_FALSE(m.registry.HasKey("HKCU\\Software\\P\\child"));
    EXPECT_TRUE(m.registry.HasKey("HKCU\\Software\\P"));
    EXPECT_EQ(ERROR_KEY_DELETED, RegDeleteKeyA(k, "")) << "the handle now names a deleted key";
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &k));
    m.registry.Create("HKCU\\Software\\P\\again");
    HKEY p = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(k, "P", 0, KEY_ALL_ACCESS, &p));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(p, "")) << "a key with subkeys stays";
    RegCloseKey(p);
    RegCloseKey(k);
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
