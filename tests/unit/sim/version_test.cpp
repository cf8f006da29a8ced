// The version test on the simulated machine: the condition mask, and what
// VerifyVersionInfoW answers for each Windows and manifest.
#include <string>

#include "sim_test.h"

namespace {

DWORDLONG GreaterEqualMajorMinorServicePack() {
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
}

OSVERSIONINFOEXW Want(DWORD major, DWORD minor, WORD servicePack = 0) {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.wServicePackMajor = servicePack;
    return v;
}

class Version : public SimTest {
protected:
    void Windows(DWORD major, DWORD minor, WORD servicePack, bool declares81, bool declares10) {
        m.system.osMajorVersion = major;
        m.system.osMinorVersion = minor;
        m.system.osServicePackMajor = servicePack;
        m.system.manifestDeclaresWindows81 = declares81;
        m.system.manifestDeclaresWindows10 = declares10;
    }
    BOOL AtLeast(DWORD major, DWORD minor, WORD servicePack = 0) {
        OSVERSIONINFOEXW v = Want(major, minor, servicePack);
        return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                                  GreaterEqualMajorMinorServicePack());
    }
};

TEST_F(Version, TheRecordIs284BytesAndTheMaskHasThreeBitsPerField) {
    EXPECT_EQ(284u, sizeof(OSVERSIONINFOEXW));
    // Major at bits 3-5, minor at 0-2, service-pack major at 15-17.
    EXPECT_EQ(0x1801Bull, GreaterEqualMajorMinorServicePack());
    EXPECT_EQ(3u, m.CountCalls("VerSetConditionMask")) << Journal();
    EXPECT_EQ(0x2ull, VerSetConditionMask(0, VER_MINORVERSION, VER_GREATER));
    EXPECT_EQ(0x5ull, VerSetConditionMask(0x5, VER_MAJORVERSION, 0)) << "condition 0 leaves the mask alone";
}

struct VersionCase {
    const char* name;
    DWORD major, minor;
    WORD servicePack;
    bool declares81, declares10;
    BOOL windows10;   // VerifyVersionInfoW(10.0 sp0, greater or equal)
    BOOL windows81;   // VerifyVersionInfoW(6.3 sp0, greater or equal)
};
class VersionByManifest : public Version, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionByManifest, AnswersWithTheVersionWindowsReports) {
    const VersionCase& c = GetParam();
    Windows(c.major, c.minor, c.servicePack, c.declares81, c.declares10);
    SetLastError(0xDEADBEEF);
    const BOOL got10 = AtLeast(10, 0);
    EXPECT_EQ(c.windows10, got10) << "10.0 or later on " << c.major << "." << c.minor;
    if (!got10) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_OLD_WIN_VERSION), GetLastError());
    }
    EXPECT_EQ(c.windows81, AtLeast(6, 3)) << "6.3 or later on " << c.major << "." << c.minor;
}
INSTANTIATE_TEST_SUITE_P(
    Windows, VersionByManifest,
    ::testing::Values(VersionCase{"Windows10Declared", 10, 0, 0, true, true, TRUE, TRUE},
                      VersionCase{"Windows10Declares81Only", 10, 0, 0, true, false, FALSE, TRUE},
                      VersionCase{"Windows10NoManifest", 10, 0, 0, false, false, FALSE, FALSE},
                      // 8.1 does not know the Windows 10 entry: a program declaring only that sees 6.2.
                      VersionCase{"Windows81Declares10Only", 6, 3, 0, false, true, FALSE, FALSE},
                      VersionCase{"Windows81Declared", 6, 3, 0, true, true, FALSE, TRUE},
                      VersionCase{"Windows8", 6, 2, 0, true, true, FALSE, FALSE},
                      VersionCase{"Windows7ServicePack1", 6, 1, 1, true, true, FALSE, FALSE},
                      VersionCase{"Windows11Declared", 10, 0, 0, true, true, TRUE, TRUE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Version, LowerFieldsCountOnlyWhenTheHigherOnesAreEqual) {
    Windows(6, 1, 1, true, true);
    EXPECT_TRUE(AtLeast(6, 1, 1));
    EXPECT_FALSE(AtLeast(6, 1, 2)) << "service pack 2 wanted, 1 installed";
    EXPECT_TRUE(AtLeast(6, 0, 2)) << "minor 1 > 0 decides before the service pack";
    EXPECT_TRUE(AtLeast(5, 2, 3));
    // Without the higher fields in the type mask, a field compares alone.
    OSVERSIONINFOEXW v = Want(0, 2);
    EXPECT_FALSE(VerifyVersionInfoW(&v, VER_MINORVERSION, VerSetConditionMask(0, VER_MINORVERSION, VER_GREATER_EQUAL)));
    v = Want(6, 1);
    EXPECT_TRUE(VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION,
                                   VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL),
                                                       VER_MINORVERSION, VER_EQUAL)));
}

// The version fields compare together under the condition of the highest
// field in the type mask; the lower fields' own conditions do not count.
struct ConditionRow {
    const char* name;
    DWORD typeMask;
    BYTE major, minor, servicePack;   // the condition set for each field (0: none)
    DWORD wantMajor, wantMinor;
    WORD wantServicePack;
    BOOL expected;                    // on Windows 6.1 with service pack 1
};
class VersionConditions : public Version, public ::testing::WithParamInterface<ConditionRow> {};
TEST_P(VersionConditions, FollowTheHighestField) {
    const ConditionRow& r = GetParam();
    Windows(6, 1, 1, true, true);
    DWORDLONG mask = 0;
    if (r.major) mask = VerSetConditionMask(mask, VER_MAJORVERSION, r.major);
    if (r.minor) mask = VerSetConditionMask(mask, VER_MINORVERSION, r.minor);
    if (r.servicePack) mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, r.servicePack);
    OSVERSIONINFOEXW v = Want(r.wantMajor, r.wantMinor, r.wantServicePack);
    SetLastError(0xDEADBEEF);
    const BOOL ok = VerifyVersionInfoW(&v, r.typeMask, mask);
    EXPECT_EQ(r.expected, ok) << r.name;
    if (!ok) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_OLD_WIN_VERSION), GetLastError()) << r.name;
    }
}
constexpr DWORD kMajorMinor = VER_MAJORVERSION | VER_MINORVERSION;
constexpr DWORD kAll = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
INSTANTIATE_TEST_SUITE_P(Rows, VersionConditions, ::testing::Values(
    ConditionRow{"MajorAtLeastOverMinorLess", kMajorMinor, VER_GREATER_EQUAL, VER_LESS, 0, 6, 0, 0, TRUE},
    ConditionRow{"MajorEqualOverMinorGreater", kMajorMinor, VER_EQUAL, VER_GREATER, 0, 6, 1, 0, TRUE},
    ConditionRow{"MajorEqualAndAnotherMinor", kMajorMinor, VER_EQUAL, VER_EQUAL, 0, 6, 0, 0, FALSE},
    ConditionRow{"MajorLessOverMinorAtLeast", kMajorMinor, VER_LESS, VER_GREATER_EQUAL, 0, 7, 0, 0, TRUE},
    ConditionRow{"MajorGreaterOverEqualMajor", kMajorMinor, VER_GREATER, VER_EQUAL, 0, 6, 0, 0, TRUE},
    ConditionRow{"MajorLessEqualOverServicePack", kAll, VER_LESS_EQUAL, VER_GREATER, VER_GREATER, 6, 1, 1, TRUE},
    ConditionRow{"MinorAtLeastOverServicePackLess", VER_MINORVERSION | VER_SERVICEPACKMAJOR, 0, VER_GREATER_EQUAL,
                 VER_LESS, 0, 1, 2, FALSE},
    ConditionRow{"ServicePackAlone", VER_SERVICEPACKMAJOR, VER_LESS, VER_LESS, VER_GREATER, 9, 9, 0, TRUE}),
    [](const auto& info) { return std::string(info.param.name); });

// The build number is a test of its own beside the version: the running
// build of the machine (its file's osVersion.build) against the one asked
// for, under its own condition, whatever major and minor decided.
struct BuildRow {
    const char* name;
    DWORD major, minor, build;
    bool declares10;
    DWORD wantMajor;   // with minor 0, service pack 0, build 14393, all "greater or equal"
    BOOL expected;
};
class VersionBuild : public Version, public ::testing::WithParamInterface<BuildRow> {};
TEST_P(VersionBuild, IsTestedOnItsOwn) {
    const BuildRow& r = GetParam();
    Windows(r.major, r.minor, 0, true, r.declares10);
    m.system.osBuildNumber = r.build;
    OSVERSIONINFOEXW v = Want(r.wantMajor, 0);
    v.dwBuildNumber = 14393;
    const DWORDLONG mask = VerSetConditionMask(GreaterEqualMajorMinorServicePack(), VER_BUILDNUMBER, VER_GREATER_EQUAL);
    EXPECT_EQ(0x180DBull, mask) << "the build's condition sits at bits 6-8";
    SetLastError(0xDEADBEEF);
    const BOOL ok =
        VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_BUILDNUMBER, mask);
    EXPECT_EQ(r.expected, ok) << r.major << "." << r.minor << "." << r.build;
    if (!ok) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_OLD_WIN_VERSION), GetLastError());
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, VersionBuild, ::testing::Values(
    BuildRow{"Windows10Build10240", 10, 0, 10240, true, 10, FALSE},
    BuildRow{"Windows10Build10586", 10, 0, 10586, true, 10, FALSE},
    BuildRow{"Windows10Build14393", 10, 0, 14393, true, 10, TRUE},
    BuildRow{"Windows10Build19045", 10, 0, 19045, true, 10, TRUE},
    BuildRow{"Windows11Build22631", 10, 0, 22631, true, 10, TRUE},
    // Without the Windows 10 entry the program sees 6.2 build 9200.
    BuildRow{"Windows10ManifestWithoutIt", 10, 0, 19045, false, 6, FALSE},
    // A higher major does not carry a lower build.
    BuildRow{"HigherMajorLowerBuild", 6, 3, 9600, true, 6, FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Version, RefusesAnEmptyMaskAndHonoursFaults) {
    OSVERSIONINFOEXW v = Want(6, 0);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(VerifyVersionInfoW(&v, 0, GreaterEqualMajorMinorServicePack()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(VerifyVersionInfoW(&v, VER_MAJORVERSION, 0));
    m.Fail("VerifyVersionInfoW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(AtLeast(6, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

// A workstation reports the single-user terminal services suite only.
TEST_F(Version, TheSuiteIsTheWorkstationsOwn) {
    constexpr WORD kSingleUserTs = 0x0100, kEnterprise = 0x0002;   // VER_SUITE_SINGLEUSERTS, VER_SUITE_ENTERPRISE
    struct Row { WORD suite; BYTE condition; BOOL answer; };
    for (const Row& r : {Row{kSingleUserTs, VER_AND, TRUE}, Row{kSingleUserTs, VER_OR, TRUE},
                         Row{kEnterprise, VER_OR, FALSE}, Row{kSingleUserTs | kEnterprise, VER_AND, FALSE}}) {
        OSVERSIONINFOEXW v = Want(0, 0);
        v.wSuiteMask = r.suite;
        EXPECT_EQ(r.answer, VerifyVersionInfoW(&v, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, r.condition)))
            << "suite " << r.suite << " condition " << int(r.condition);
    }
}

TEST_F(Version, JournalShowsTheRequest) {
    AtLeast(10, 0);
    const auto calls = m.Calls("VerifyVersionInfoW");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("VerifyVersionInfoW({size=284 10.0.0 sp0.0}, 0x23, 0x1801b) = TRUE", calls[0]->Text());
}

TEST_F(Version, OsVersionAndManifestGoThroughJson) {
    m.LoadJson(R"({"system": {"osVersion": {"major": 6, "minor": 3, "build": 9600, "windows64Bit": false},
                              "manifest": {"windows10": false}}})");
    EXPECT_EQ(6u, m.system.osMajorVersion);
    EXPECT_EQ(3u, m.system.osMinorVersion);
    EXPECT_FALSE(m.system.windows64Bit);
    EXPECT_FALSE(m.system.manifestDeclaresWindows10);
    EXPECT_TRUE(m.system.manifestDeclaresWindows81) << "absent entries keep their defaults";
    sim::Machine copy;
    copy.LoadJson(m.SaveJson());
    EXPECT_EQ(9600u, copy.system.osBuildNumber);
    EXPECT_FALSE(copy.system.manifestDeclaresWindows10);
}

}  // namespace
