// Removal of a print queue's device: which device matches, what is traced
// to standard output line by line, and that at most one device goes.
#include <string>
#include <vector>

#include "PrintQueueDevice.h"
#include "joined.h"
#include "sim_test.h"

namespace {

const std::string kRule = "--------------------------------------------------------------\n";

// The trace of device i up to its identifier line.
std::string Seen(int i, const char* friendlyName, const char* id) {
    const std::string n = std::to_string(i);
    return kRule + "[" + n + "]: FriendlyName=" + friendlyName + "\n[" + n + "]: Description=Print queue\n[" + n +
           "]: DeviceID=" + id + "\n";
}
std::string Deleted(int i, const char* id) {
    return "[" + std::to_string(i) + "]: DeviceID=" + id + " has been deleted\n";
}

// A print-queue device of the simulated machine; no friendly name when
// friendlyName is null.
struct DeviceRow {
    const char* friendlyName;
    const char* instanceId;
    sim::DeviceRemoval removal = sim::DeviceRemoval::Removes;
};

class QueueDevice : public SimTest {
protected:
    void Add(const DeviceRow& d) {
        sim::Device dev;
        if (d.friendlyName) dev.friendlyName = d.friendlyName;
        dev.description = "Print queue";
        dev.instanceId = d.instanceId;
        dev.removal = d.removal;
        m.devices.Add(dev);
    }
    // Runs the removal with standard output captured.
    int Remove(const char* pszPrinter, std::string& strTrace) {
        ::testing::internal::CaptureStdout();
        const int nResult = RemovePrintQueueDevice(pszPrinter);
        strTrace = ::testing::internal::GetCapturedStdout();
        return nResult;
    }
    std::vector<std::string> Remaining() const { return m.devices.FriendlyNames(); }

};

struct MatchCase {
    const char* name;
    std::vector<DeviceRow> devices;
    int result;
    std::string trace;
    const char* remaining;   // friendly names left, joined by " | "
};

class QueueDeviceMatch : public QueueDevice, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(QueueDeviceMatch, TracesAndRemovesAtMostTheFirstMatch) {
    const MatchCase& c = GetParam();
    for (const auto& d : c.devices) Add(d);
    std::string strTrace;
    EXPECT_EQ(c.result, Remove("POS-1", strTrace));
    EXPECT_EQ(c.trace, strTrace);
    EXPECT_EQ(c.remaining, Joined(Remaining()));
}

const char kId1[] = "SWD\\PRINTENUM\\{0A11}";
const char kId2[] = "SWD\\PRINTENUM\\{0B22}";
const char kId3[] = "SWD\\PRINTENUM\\{0C33}";

INSTANTIATE_TEST_SUITE_P(Rows, QueueDeviceMatch, ::testing::Values(
    MatchCase{"NoDevice", {}, 0, kRule, ""},
    MatchCase{"SameNameOtherCase", {{"pos-1", kId1}}, 1,
              Seen(0, "pos-1", kId1) + Deleted(0, kId1), ""},
    MatchCase{"LongerNameBeginningWithIt", {{"Office", kId1}, {"POS-1 (Copy 1)", kId2}, {"POS-1", kId3}}, 1,
              Seen(0, "Office", kId1) + "\n" + Seen(1, "POS-1 (Copy 1)", kId2) +
                  Deleted(1, kId2),
              "Office | POS-1"},
    MatchCase{"ShorterName", {{"POS-", kId1}}, 0, Seen(0, "POS-", kId1) + "\n" + kRule, "POS-"},
    MatchCase{"TwoMatchesOnlyTheFirstGoes", {{"POS-1", kId1}, {"POS-1", kId2}}, 1,
              Seen(0, "POS-1", kId1) + Deleted(0, kId1), "POS-1"},
    MatchCase{"NoFriendlyName", {{nullptr, kId1}}, 0,
              kRule + "SetupDiGetDeviceRegistryProperty failed. GLE=d\n[0]: Description=Print queue\n[0]: DeviceID=" +
                  kId1 + "\n\n" + kRule,
              ""},
    MatchCase{"RefusedByTheClassInstaller",
              {{"POS-1", kId1, sim::DeviceRemoval::Refuses}, {"POS-1 (Copy 1)", kId2}}, 0,
              Seen(0, "POS-1", kId1) + "SetupDiCallClassInstaller failed GLE=0x00000005\n",
              "POS-1 | POS-1 (Copy 1)"},
    MatchCase{"RemovalAsksForAReboot", {{"POS-1", kId1, sim::DeviceRemoval::RemovesNeedsReboot}}, 1,
              Seen(0, "POS-1", kId1) + "Need to reboot the system in order to apply the change\n" +
                  Deleted(0, kId1),
              ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueDevice, ListsTheWholePrintQueueClassAndRemovesGlobally) {
    Add({"POS-1", kId1});
    std::string strTrace;
    Remove("POS-1", strTrace);
    const auto lists = m.Calls("SetupDiGetClassDevsA");
    ASSERT_EQ(1u, lists.size()) << Journal();
    EXPECT_EQ("{1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}", lists[0]->args.at(0));
    EXPECT_EQ("0x0", lists[0]->args.at(2)) << "present or not: no flags";
    ASSERT_EQ(1u, m.devices.removed.size());
    EXPECT_EQ(static_cast<DWORD>(DI_REMOVEDEVICE_GLOBAL), m.devices.removed[0].scope);
    const auto params = m.Calls("SetupDiSetClassInstallParamsA");
    ASSERT_EQ(1u, params.size()) << Journal();
    EXPECT_EQ("{DIF_REMOVE scope 1 profile 0}", params[0]->args.at(2));
}

TEST_F(QueueDevice, AClassThatCannotBeListedIsTracedWithItsError) {
    Add({"POS-1", kId1});
    m.Fail("SetupDiGetClassDevsA", ERROR_ACCESS_DENIED);
    std::string strTrace;
    EXPECT_EQ(0, Remove("POS-1", strTrace));
    EXPECT_EQ("SetupDiGetClassDevs failed. GLE=0x5\n", strTrace);
}

TEST_F(QueueDevice, AListingFailureOtherThanTheEndIsTraced) {
    Add({"Office", kId1});
    Add({"POS-1", kId2});
    m.Fail("SetupDiEnumDeviceInfo", ERROR_INVALID_HANDLE, 2);
    std::string strTrace;
    EXPECT_EQ(0, Remove("POS-1", strTrace));
    EXPECT_EQ(Seen(0, "Office", kId1) + "\n" + kRule + "SetupDiEnumDeviceInfo() failed. GLE=0x6\n", strTrace);
    EXPECT_EQ("Office | POS-1", Joined(Remaining()));
}

TEST_F(QueueDevice, AnIdentifierThatCannotBeReadEndsTheSearch) {
    Add({"Office", kId1});
    Add({"POS-1", kId2});
    m.Fail("CM_Get_Device_IDA", CR_NO_SUCH_DEVNODE, 1);
    std::string strTrace;
    EXPECT_EQ(0, Remove("POS-1", strTrace));
    EXPECT_EQ(kRule + "[0]: FriendlyName=Office\n[0]: Description=Print queue\n", strTrace);
    EXPECT_EQ("Office | POS-1", Joined(Remaining())) << "the later matching device is not looked at";
}

// A name longer than the first buffer is read whole after the buffer grew,
// and a shorter name after it is not mixed with the longer one's tail.
TEST_F(QueueDevice, LongFriendlyNamesGrowTheBuffer) {
    const std::string strLong = "Office " + std::string(1500, 'x');
    Add({strLong.c_str(), kId1});
    Add({"POS-1", kId2});
    std::string strTrace;
    EXPECT_EQ(1, Remove("POS-1", strTrace));
    EXPECT_EQ(Seen(0, strLong.c_str(), kId1) + "\n" + Seen(1, "POS-1", kId2) + Deleted(1, kId2), strTrace);
}

TEST_F(QueueDevice, AnIdentifierOfTheFullLengthIsPrintedWhole) {
    const std::string strId = "SWD\\PRINTENUM\\" + std::string(MAX_DEVICE_ID_LEN - 14, '7');
    ASSERT_EQ(200u, strId.size());
    Add({"POS-1", strId.c_str()});
    std::string strTrace;
    EXPECT_EQ(1, Remove("POS-1", strTrace));
    EXPECT_EQ(Seen(0, "POS-1", strId.c_str()) + Deleted(0, strId.c_str()), strTrace);
}

TEST_F(QueueDevice, AnEmptyNameMatchesNoDevice) {
    Add({"POS-1", kId1});
    std::string strTrace;
    EXPECT_EQ(0, Remove("", strTrace));
    EXPECT_EQ("POS-1", Joined(Remaining()));
}

}  // namespace
