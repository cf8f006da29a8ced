// GetVolumePathNameA on the simulated machine: the mount point of the
// volume that holds a path, in the path's own spelling, the buffer rules,
// and drive C:'s other names reaching its files.
#include <string>

#include "sim_test.h"

namespace {

const std::string kGuid = std::string("\\\\?\\") + sim::kVolumeGuid + "\\";
const std::string kGlobalRoot = std::string("\\\\?\\GLOBALROOT\\Device\\") + sim::kVolumeDevice + "\\";

class VolumePath : public SimTest {
protected:
    void SetUp() override { m.files.shares = {"\\\\srv\\Share"}; }
};

struct VolumeRow {
    const char* name;
    std::string path;
    BOOL ok;
    std::string answer;   // when ok; otherwise the last error as text
};
class VolumePathRows : public VolumePath, public ::testing::WithParamInterface<VolumeRow> {};

TEST_P(VolumePathRows, AnswersLikeWindows) {
    const VolumeRow& r = GetParam();
    char buffer[MAX_PATH + 1] = "garbage";
    SetLastError(0xDEADBEEF);
    const BOOL ok = GetVolumePathNameA(r.path.c_str(), buffer, sizeof buffer);
    ASSERT_EQ(r.ok, ok) << r.path << ": got " << ok << ", expected " << r.ok << Journal();
    if (ok)
        EXPECT_EQ(r.answer, buffer) << r.path;
    else
        EXPECT_EQ(r.answer, std::to_string(GetLastError())) << r.path;
}

INSTANTIATE_TEST_SUITE_P(Rows, VolumePathRows, ::testing::Values(
    VolumeRow{"Drive", "C:\\Windows\\inf", TRUE, "C:\\"},
    VolumeRow{"DriveRoot", "C:\\", TRUE, "C:\\"},
    VolumeRow{"DriveAlone", "C:", TRUE, "C:\\"},
    VolumeRow{"MissingNamesStillAnswer", "C:\\no\\such\\file", TRUE, "C:\\"},
    VolumeRow{"Relative", "kestra\\x.inf", TRUE, "C:\\"},
    VolumeRow{"NtNamespacePath", "\\Device\\HarddiskVolume6", TRUE, "C:\\"},
    VolumeRow{"LongDrive", "\\\\?\\C:\\Windows", TRUE, "\\\\?\\C:\\"},
    VolumeRow{"DeviceDrive", "\\\\.\\C:\\Windows", TRUE, "\\\\.\\C:\\"},
    VolumeRow{"VolumeGuid", kGuid + "Windows", TRUE, kGuid},
    VolumeRow{"GlobalRoot", kGlobalRoot + "Windows", TRUE, kGlobalRoot},
    VolumeRow{"Share", "\\\\SRV\\share\\dir\\x", TRUE, "\\\\SRV\\share\\"},
    VolumeRow{"ShareAlone", "\\\\srv\\share", TRUE, "\\\\srv\\share\\"},
    VolumeRow{"LongShare", "\\\\?\\UNC\\srv\\share\\dir", TRUE, "\\\\?\\UNC\\srv\\share\\"},
    VolumeRow{"UnreachableShare", "\\\\other\\share\\dir", FALSE, "123"},
    VolumeRow{"LongUnreachableShare", "\\\\?\\UNC\\W:\\Windows", FALSE, "123"},
    VolumeRow{"UnknownDevice", "\\\\.\\COM3\\", FALSE, "123"},
    VolumeRow{"VolumeNameWithMore", std::string("\\\\?\\") + sim::kVolumeGuid + "x\\Windows", FALSE, "123"},
    VolumeRow{"Empty", "", FALSE, "0"},
    VolumeRow{"MissingDrive", "Q:\\Windows", FALSE, "2"},
    VolumeRow{"MissingDriveAlone", "q:", FALSE, "2"},
    VolumeRow{"DigitForDrive", "1:\\Windows", FALSE, "2"},
    VolumeRow{"SignForDrive", "*:\\", FALSE, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumePath, OneCharacterShortDropsTheBackslashAndShorterFails) {
    char buffer[8] = "garbage";
    ASSERT_EQ(TRUE, GetVolumePathNameA("C:\\Windows", buffer, 3)) << Journal();
    EXPECT_EQ(std::string("C:"), buffer);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(FALSE, GetVolumePathNameA("C:\\Windows", buffer, 2));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    ASSERT_EQ(TRUE, GetVolumePathNameA("C:\\Windows", buffer, 4));
    EXPECT_EQ(std::string("C:\\"), buffer);
}

TEST_F(VolumePath, DriveCsOtherNamesReachItsFiles) {
    m.files.WriteText("C:\\work\\a.txt", "a");
    for (const std::string& root : {std::string("\\\\?\\C:\\"), std::string("\\\\.\\C:\\"), kGuid, kGlobalRoot,
                                    std::string("\\\\.\\") + sim::kVolumeGuid + "\\"}) {
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA((root + "work\\a.txt").c_str()))
            << root << Journal();
        const DWORD rootAttributes = GetFileAttributesA(root.c_str());
        EXPECT_TRUE(rootAttributes != INVALID_FILE_ATTRIBUTES && (rootAttributes & FILE_ATTRIBUTE_DIRECTORY))
            << root << ": got " << rootAttributes;
    }
    // The device form is normalised, the long form taken literally.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("\\\\.\\C:\\work\\..\\work/a.txt"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("\\\\?\\C:\\work\\..\\work\\a.txt"));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("\\\\.\\C:\\..\\x"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError()) << "above the volume's root";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\"));
}

}  // namespace
