// Removal of a print queue's device: which device matches, what is traced
// to standard output line by line, and that at most one device goes.
#include <algorithm>
#include <string>
#include <vector>

#include "PrintQueueDevice.h"
#include "joined.h"
#include "sim_test.h"
#include "trace_lines.h"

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
    // The whole class is walked for the queue's own name before a longer
    // one that only begins with it is taken.
    MatchCase{"OwnNameBeforeALongerOne", {{"Office", kId1}, {"POS-1 (Copy 1)", kId2}, {"POS-1", kId3}}, 1,
              Seen(0, "Office", kId1) + "\n" + Seen(1, "POS-1 (Copy 1)", kId2) + "\n" + Seen(2, "POS-1", kId3) +
                  Deleted(2, kId3),
              "Office | POS-1 (Copy 1)"},
    // No queue is named "POS-1 (Copy 1)" here: its device is a leftover,
    // removed once the walk has found none named "POS-1".
    MatchCase{"LongerNameAloneGoesAfterTheWalk", {{"Office", kId1}, {"POS-1 (Copy 1)", kId2}, {"Other", kId3}}, 1,
              Seen(0, "Office", kId1) + "\n" + Seen(1, "POS-1 (Copy 1)", kId2) + "\n" + Seen(2, "Other", kId3) +
                  "\n" + kRule + Deleted(1, kId2),
              "Office | Other"},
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
              ""},
    MatchCase{"RemovalAsksForARestart", {{"POS-1", kId1, sim::DeviceRemoval::RemovesNeedsRestart}}, 1,
              Seen(0, "POS-1", kId1) + "Need to reboot the system in order to apply the change\n" +
                  Deleted(0, kId1),
              ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Queues of other drivers, or copies of a queue, whose names begin with the
// queue's: while they stay, their devices stay, whatever the class order.
struct OwnerCase {
    const char* name;
    const char* target;
    std::vector<const char*> staying;   // local queues during the call
    std::vector<DeviceRow> devices;
    int result;
    const char* remaining;   // friendly names left, joined by " | "
};

class QueueDeviceOwner : public QueueDevice, public ::testing::WithParamInterface<OwnerCase> {};

std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST_P(QueueDeviceOwner, NoStayingQueueLosesItsDevice) {
    const OwnerCase& c = GetParam();
    for (const char* q : c.staying) m.spooler.AddPrinter(q, "Other Driver", "USB002");
    for (const auto& d : c.devices) Add(d);
    std::string strTrace;
    EXPECT_EQ(c.result, Remove(c.target, strTrace)) << strTrace;
    const std::vector<std::string> remaining = Remaining();
    EXPECT_EQ(c.remaining, Joined(remaining));
    for (const char* q : c.staying) {
        for (const auto& d : c.devices) {
            if (!d.friendlyName || AsciiLower(d.friendlyName) != AsciiLower(q)) continue;
            EXPECT_NE(remaining.end(), std::find(remaining.begin(), remaining.end(), d.friendlyName))
                << "queue \"" << q << "\" stays and lost its device \"" << d.friendlyName << "\"";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QueueDeviceOwner, ::testing::Values(
    // Windows took the target's device with the queue.
    OwnerCase{"OtherQueueWithoutTheTargetsDevice", "POS Receipt", {"Office", "POS Receipt 2"},
              {{"Office", kId1}, {"POS Receipt 2", kId2}}, 0, "Office | POS Receipt 2"},
    OwnerCase{"OtherQueueBeforeTheTargetsDevice", "POS Receipt", {"POS Receipt 2"},
              {{"POS Receipt 2", kId1}, {"POS Receipt", kId2}}, 1, "POS Receipt 2"},
    // A device named after no queue is a leftover; the staying queue's
    // device before it is passed over.
    OwnerCase{"LeftoverAfterAStayingQueuesDevice", "POS Receipt", {"POS Receipt 2"},
              {{"POS Receipt 2", kId1}, {"POS Receipt (Copy 1)", kId2}}, 1, "POS Receipt 2"},
    // The spooler's and the device's spelling of a name differ in case.
    OwnerCase{"LetterCaseWithoutTheTargetsDevice", "POS Backup", {"POS Backup (Copy 1)"},
              {{"pos backup (copy 1)", kId1}}, 0, "pos backup (copy 1)"},
    OwnerCase{"LetterCaseWithTheTargetsDevice", "POS Backup", {"POS Backup (Copy 1)"},
              {{"pos backup (copy 1)", kId1}, {"pos BACKUP", kId2}}, 1, "pos backup (copy 1)"},
    // A leftover spelled in another case than the queue still begins with its name.
    OwnerCase{"LeftoverInAnotherCase", "POS Backup", {"Office"}, {{"Office", kId1}, {"pos BACKUP (Copy 1)", kId2}}, 1,
              "Office"}),
    [](const auto& info) { return std::string(info.param.name); });

// The debugger trace says which device was left alone for which queue, and
// which one went instead.
TEST_F(QueueDevice, TracesWhyADeviceIsLeftAloneAndWhichGoes) {
    m.spooler.AddPrinter("POS Receipt 2", "Other Driver", "USB002");
    Add({"POS Receipt 2", kId1});
    Add({"POS Receipt (Copy 1)", kId2});
    std::string strTrace;
    EXPECT_EQ(1, Remove("POS Receipt", strTrace));
    std::vector<std::string> stages;
    for (const auto& line : trace_lines::Lines(m)) stages.push_back(line.substr(line.find(": ") + 2));
    const std::vector<std::string> expected{
        "device \"SWD\\PRINTENUM\\{0A11}\" \"POS Receipt 2\" left alone for queue \"POS Receipt\": queue \"POS "
        "Receipt 2\" stays",
        "no device is named \"POS Receipt\"; device \"SWD\\PRINTENUM\\{0B22}\" \"POS Receipt (Copy 1)\" begins with "
        "it and no local queue has its name",
        "remove device \"SWD\\PRINTENUM\\{0B22}\" of queue \"POS Receipt\": result 1, error 0"};
    EXPECT_EQ(expected, stages) << trace_lines::Text(stages);
    EXPECT_EQ(Seen(0, "POS Receipt 2", kId1) + "\n" + Seen(1, "POS Receipt (Copy 1)", kId2) + "\n" + kRule +
                  Deleted(1, kId2),
              strTrace);
}

// Whose a device is cannot be told without the list of queues: a device
// named only like the queue's beginning then stays.
TEST_F(QueueDevice, ANameOnlyBegunWithStaysWhenTheQueuesCannotBeListed) {
    Add({"POS Receipt (Copy 1)", kId1});
    m.Fail("EnumPrintersA", RPC_S_SERVER_UNAVAILABLE);
    std::string strTrace;
    EXPECT_EQ(0, Remove("POS Receipt", strTrace));
    EXPECT_EQ("POS Receipt (Copy 1)", Joined(Remaining()));
    EXPECT_EQ(0u, m.devices.removed.size());
    const std::string line = std::string(": device \"") + kId1 +
                             "\" \"POS Receipt (Copy 1)\" left alone for queue \"POS Receipt\": the local queues are not known";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

// With no queue left on the machine at all, the queue's own device goes
// first and a leftover named like it in the next call; the queues are
// listed once a call, and only when a leftover may be there.
TEST_F(QueueDevice, WithNoQueueLeftTheOwnDeviceGoesBeforeTheLeftover) {
    Add({"POS-1 (Copy 1)", kId1});
    Add({"POS-1", kId2});
    auto listings = [&] {
        size_t n = 0;
        for (const auto* c : m.Calls("EnumPrintersA")) n += c->args.at(3) == "NULL";
        return n;
    };
    std::string strTrace;
    EXPECT_EQ(1, Remove("POS-1", strTrace));
    EXPECT_EQ("POS-1 (Copy 1)", Joined(Remaining()));
    EXPECT_EQ(1u, listings()) << Journal();
    EXPECT_EQ(1, Remove("POS-1", strTrace));
    EXPECT_EQ("", Joined(Remaining()));
    EXPECT_EQ(2u, listings()) << Journal();
    EXPECT_EQ(0, Remove("POS-1", strTrace));
    EXPECT_EQ(2u, listings()) << "no device to ask about, no listing" << Journal();
}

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
    EXPECT_EQ("TRUE", params[0]->result) << "the removal's parameters are taken: " << params[0]->Text();
}

TEST_F(QueueDevice, AClassThatCannotBeListedIsTracedWithItsError) {
    Add({"POS-1", kId1});
    m.Fail("SetupDiGetClassDevsA", ERROR_ACCESS_DENIED);
    std::string strTrace;
    EXPECT_EQ(0, Remove("POS-1", strTrace));
    EXPECT_EQ("SetupDiGetClassDevs failed. GLE=0x5\n", strTrace);
    const std::string line = ": list the print-queue devices for queue \"POS-1\": result 0, error 5 (Access is denied.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

// The debugger's trace names the device the class installer would not
// remove, and why.
TEST_F(QueueDevice, ARefusedRemovalIsTracedWithItsError) {
    Add({"POS-1", kId1, sim::DeviceRemoval::Refuses});
    std::string strTrace;
    EXPECT_EQ(0, Remove("POS-1", strTrace));
    const std::string line =
        std::string(": remove device \"") + kId1 + "\" of queue \"POS-1\": result 0, error 5 (Access is denied.)";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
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
    const std::string line = ": read the id of print-queue device 0 for queue \"POS-1\": configuration manager code 13";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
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

// Each property is first read into 1024 bytes, and again into exactly the
// size the Setup API then asks for; the identifier into 200 characters.
TEST_F(QueueDevice, BuffersStartAtTheirSizesAndGrowToTheSizeAsked) {
    const std::string strLong = "Office " + std::string(1500, 'x');
    Add({strLong.c_str(), kId1});
    Add({"POS-1", kId2});
    std::string strTrace;
    ASSERT_EQ(1, Remove("POS-1", strTrace));
    std::vector<std::string> names, descriptions;
    for (const auto* c : m.Calls("SetupDiGetDeviceRegistryPropertyA"))
        (c->args.at(2) == "12" ? names : descriptions).push_back(c->args.at(4));
    EXPECT_EQ("1024 | 1508 | 1508", Joined(names)) << "friendly name: the first device's read again into "
                                                      "strlen + 1 bytes, the second's into that buffer" << Journal();
    EXPECT_EQ("1024 | 1024", Joined(descriptions)) << "the description keeps its own buffer" << Journal();
    for (const auto* c : m.Calls("CM_Get_Device_IDA")) EXPECT_EQ("200", c->args.at(2)) << c->Text();
}

// A device that has no friendly name is asked for it once; its missing
// name leaves the buffer as it was for the next device.
TEST_F(QueueDevice, AMissingNameIsAskedForOnce) {
    Add({nullptr, kId1});
    Add({"POS-1", kId2});
    std::string strTrace;
    EXPECT_EQ(1, Remove("POS-1", strTrace));
    size_t nNameReads = 0;
    for (const auto* c : m.Calls("SetupDiGetDeviceRegistryPropertyA")) nNameReads += c->args.at(2) == "12";
    EXPECT_EQ(2u, nNameReads) << "one read of each device's friendly name" << Journal();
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
    const std::string line = ": no device of queue \"\" among 1 print-queue devices";
    EXPECT_EQ(1u, trace_lines::CountEndingIn(m, line)) << "lines ending in " << line << trace_lines::Text(trace_lines::Lines(m));
}

}  // namespace
