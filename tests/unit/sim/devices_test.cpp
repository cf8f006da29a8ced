// Devices on the simulated machine: the print-queue class list, registry
// properties with the size protocol, instance identifiers, and removal
// through the class installer with each of its outcomes.
#include <cstring>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

const GUID kPrintQueue = {0x1ED2BBF9, 0x11F0, 0x4084, {0xB2, 0x1F, 0xAD, 0x83, 0xA8, 0xE6, 0xDC, 0xDC}};

class Devices : public SimTest {
protected:
    HDEVINFO list = INVALID_HANDLE_VALUE;

    void TearDown() override {
        if (list != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
        }
        SimTest::TearDown();
    }
    void List(DWORD flags = 0, const char* enumerator = nullptr) {
        list = SetupDiGetClassDevsA(&kPrintQueue, enumerator, nullptr, flags);
        ASSERT_NE(INVALID_HANDLE_VALUE, list) << "error " << GetLastError();
    }
    SP_DEVINFO_DATA Element(DWORD index) {
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof d;
        EXPECT_TRUE(SetupDiEnumDeviceInfo(list, index, &d)) << "index " << index << ": error " << GetLastError();
        return d;
    }
    // The property as text; "" with the error in `error` when it cannot be read.
    std::string Property(SP_DEVINFO_DATA& d, DWORD property, DWORD* error = nullptr) {
        std::vector<BYTE> buf(1024, 0);
        DWORD type = 0, required = 0;
        SetLastError(0xDEADBEEF);
        if (!SetupDiGetDeviceRegistryPropertyA(list, &d, property, &type, buf.data(), 1024, &required)) {
            if (error) *error = GetLastError();
            return "";
        }
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        return reinterpret_cast<const char*>(buf.data());
    }
    BOOL Remove(SP_DEVINFO_DATA& d, DWORD scope = DI_REMOVEDEVICE_GLOBAL) {
        SP_REMOVEDEVICE_PARAMS p{};
        p.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        p.ClassInstallHeader.InstallFunction = DIF_REMOVE;
        p.Scope = scope;
        EXPECT_TRUE(SetupDiSetClassInstallParamsA(list, &d, &p.ClassInstallHeader, sizeof p)) << GetLastError();
        return SetupDiCallClassInstaller(DIF_REMOVE, list, &d);
    }
    DWORD InstallFlags(SP_DEVINFO_DATA& d) {
        SP_DEVINSTALL_PARAMS_A p;
        std::memset(&p, 0, sizeof p);
        p.cbSize = sizeof p;
        EXPECT_TRUE(SetupDiGetDeviceInstallParamsA(list, &d, &p)) << GetLastError();
        return p.Flags;
    }
};

TEST_F(Devices, ListsTheClassPresentOrNotInOrder) {
    m.devices.AddPrintQueue("POS-1", "SWD\\PRINTENUM\\{A}");
    sim::Device other;
    other.classGuid = "{4D36E96F-E325-11CE-BFC1-08002BE10318}";   // a mouse
    other.friendlyName = "POS-1 mouse";
    m.devices.Add(other);
    m.devices.AddPrintQueue("POS-2", "ROOT\\PRINTQUEUE\\0000").present = false;
    List();
    SP_DEVINFO_DATA d = Element(0);
    EXPECT_EQ("POS-1", Property(d, SPDRP_FRIENDLYNAME));
    EXPECT_EQ(0, std::memcmp(&kPrintQueue, &d.ClassGuid, sizeof(GUID))) << "class GUID of the element";
    d = Element(1);
    EXPECT_EQ("POS-2", Property(d, SPDRP_FRIENDLYNAME)) << "a device not present is listed too";
    SP_DEVINFO_DATA end{};
    end.cbSize = sizeof end;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 2, &end));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), GetLastError());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));

    List(DIGCF_PRESENT);
    Element(0);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 1, &end)) << "only present devices";
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));

    List(0, "root");
    SP_DEVINFO_DATA root = Element(0);
    EXPECT_EQ("POS-2", Property(root, SPDRP_FRIENDLYNAME)) << "by enumerator";
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 1, &end));
}

TEST_F(Devices, PropertiesFollowTheSizeProtocol) {
    m.devices.AddPrintQueue("Kestra TM-T20 (Copy 1)", "", "Kestra receipt queue");
    List();
    SP_DEVINFO_DATA d = Element(0);
    BYTE small[4] = {};
    DWORD required = 0;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(list, &d, SPDRP_FRIENDLYNAME, nullptr, small, sizeof small,
                                                   &required));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(23u, required) << "the name and its terminating zero";
    std::vector<BYTE> exact(required);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(list, &d, SPDRP_FRIENDLYNAME, nullptr, exact.data(), required,
                                                  &required));
    EXPECT_STREQ("Kestra TM-T20 (Copy 1)", reinterpret_cast<const char*>(exact.data()));
    EXPECT_EQ("Kestra receipt queue", Property(d, SPDRP_DEVICEDESC));
    DWORD error = 0;
    EXPECT_EQ("", Property(d, SPDRP_HARDWAREID, &error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), error) << "a property the device lacks";
}

TEST_F(Devices, ADeviceWithoutFriendlyName) {
    sim::Device d;
    d.description = "Print queue";
    m.devices.Add(d);
    List();
    SP_DEVINFO_DATA e = Element(0);
    DWORD error = 0;
    EXPECT_EQ("", Property(e, SPDRP_FRIENDLYNAME, &error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), error);
    EXPECT_EQ("Print queue", Property(e, SPDRP_DEVICEDESC));
}

TEST_F(Devices, NamesComeInTheAnsiCodePage) {
    m.system.ansiCodePage = 932;
    m.devices.AddPrintQueue(u8"\u30a2\u30bf\u30bd");   // three katakana
    List();
    SP_DEVINFO_DATA e = Element(0);
    const std::string name = Property(e, SPDRP_FRIENDLYNAME);
    EXPECT_EQ(6u, name.size()) << "three double-byte characters";
    EXPECT_EQ("\x83\x5C", name.substr(4)) << "the last one has the trail byte 0x5C";
}

TEST_F(Devices, InstanceIdentifierInTheCallersBuffer) {
    m.devices.AddPrintQueue("POS-1", "SWD\\PRINTENUM\\{0A1B}");
    List();
    SP_DEVINFO_DATA e = Element(0);
    char id[MAX_DEVICE_ID_LEN];
    std::memset(id, 'x', sizeof id);
    EXPECT_EQ(static_cast<CONFIGRET>(CR_SUCCESS), CM_Get_Device_IDA(e.DevInst, id, sizeof id, 0));
    EXPECT_STREQ("SWD\\PRINTENUM\\{0A1B}", id);
    char small[8];
    EXPECT_EQ(static_cast<CONFIGRET>(CR_BUFFER_SMALL), CM_Get_Device_IDA(e.DevInst, small, sizeof small, 0));
    char exact[21];
    std::memset(exact, 'x', sizeof exact);
    EXPECT_EQ(static_cast<CONFIGRET>(CR_SUCCESS), CM_Get_Device_IDA(e.DevInst, exact, 20, 0));
    EXPECT_EQ(0, std::memcmp(exact, "SWD\\PRINTENUM\\{0A1B}", 20));
    EXPECT_EQ('x', exact[20]) << "no room for the terminating zero: none is written";
    EXPECT_EQ(static_cast<CONFIGRET>(CR_INVALID_FLAG), CM_Get_Device_IDA(e.DevInst, id, sizeof id, 1));
    EXPECT_EQ(static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE), CM_Get_Device_IDA(9999, id, sizeof id, 0));
}

struct RemovalCase {
    const char* name;
    sim::DeviceRemoval removal;
    BOOL result;
    DWORD error;
    bool gone;
    bool reboot;
    bool restart = false;
};
class DeviceRemoval : public Devices, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(DeviceRemoval, ThroughTheClassInstaller) {
    const RemovalCase& c = GetParam();
    sim::Device& dev = m.devices.AddPrintQueue("POS-1", "SWD\\PRINTENUM\\{P1}");
    dev.removal = c.removal;
    dev.refuseError = 0xE0000219;   // the class installer's own error
    m.devices.AddPrintQueue("POS-2", "SWD\\PRINTENUM\\{P2}");
    List();
    SP_DEVINFO_DATA e = Element(0);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(c.result, Remove(e));
    if (!c.result) {
        EXPECT_EQ(c.error, GetLastError());
    }
    EXPECT_EQ(!c.gone, m.devices.Has("SWD\\PRINTENUM\\{P1}"));
    EXPECT_TRUE(m.devices.Has("SWD\\PRINTENUM\\{P2}")) << "only the one device";
    EXPECT_EQ(c.gone ? 1u : 0u, m.devices.removed.size());
    const DWORD flags = InstallFlags(e);
    EXPECT_EQ(c.reboot, (flags & DI_NEEDREBOOT) != 0) << "install flags " << flags;
    EXPECT_EQ(c.restart, (flags & DI_NEEDRESTART) != 0) << "install flags " << flags;
    EXPECT_NE(0u, flags & DI_CLASSINSTALLPARAMS) << "the removal parameters were set";
}
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeviceRemoval,
    ::testing::Values(RemovalCase{"Removed", sim::DeviceRemoval::Removes, TRUE, 0, true, false},
                      RemovalCase{"RemovedNeedingReboot", sim::DeviceRemoval::RemovesNeedsReboot, TRUE, 0, true, true},
                      RemovalCase{"RemovedNeedingRestart", sim::DeviceRemoval::RemovesNeedsRestart, TRUE, 0, true, false,
                                  true},
                      RemovalCase{"Refused", sim::DeviceRemoval::Refuses, FALSE, 0xE0000219, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Devices, ARemovedDeviceIsGoneForTheListToo) {
    m.devices.AddPrintQueue("POS-1");
    List();
    SP_DEVINFO_DATA e = Element(0);
    ASSERT_TRUE(Remove(e));
    ASSERT_EQ(1u, m.devices.removed.size());
    EXPECT_EQ("POS-1", m.devices.removed[0].friendlyName);
    EXPECT_EQ(static_cast<DWORD>(DI_REMOVEDEVICE_GLOBAL), m.devices.removed[0].scope);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, list, &e)) << "removed twice";
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_DEVINST), GetLastError());
    DWORD error = 0;
    EXPECT_EQ("", Property(e, SPDRP_FRIENDLYNAME, &error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_DEVINST), error);
    char id[MAX_DEVICE_ID_LEN];
    EXPECT_EQ(static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE), CM_Get_Device_IDA(e.DevInst, id, sizeof id, 0));
}

TEST_F(Devices, AProfileOnlyRemovalLeavesTheDevice) {
    m.devices.AddPrintQueue("POS-1", "SWD\\PRINTENUM\\{P1}");
    List();
    SP_DEVINFO_DATA e = Element(0);
    EXPECT_TRUE(Remove(e, DI_REMOVEDEVICE_CONFIGSPECIFIC));
    EXPECT_TRUE(m.devices.Has("SWD\\PRINTENUM\\{P1}"));
    EXPECT_TRUE(m.devices.removed.empty());
}

TEST_F(Devices, BadRecordsAreRefused) {
    m.devices.AddPrintQueue("POS-1");
    List();
    SP_DEVINFO_DATA e = Element(0);
    SP_DEVINFO_DATA wrongSize = e;
    wrongSize.cbSize = sizeof e + 4;
    SetLastError(0xDEADBEEF);
    DWORD error = 0;
    Property(wrongSize, SPDRP_FRIENDLYNAME, &error);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_USER_BUFFER), error);

    SP_REMOVEDEVICE_PARAMS p{};
    p.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    p.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    p.Scope = DI_REMOVEDEVICE_GLOBAL;
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(SetupDiSetClassInstallParamsA(list, &wrongSize, &p.ClassInstallHeader, sizeof p));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_USER_BUFFER), GetLastError());
    p.ClassInstallHeader.cbSize = sizeof p;   // the whole record's size where the header's belongs
    EXPECT_FALSE(SetupDiSetClassInstallParamsA(list, &e, &p.ClassInstallHeader, sizeof p));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_USER_BUFFER), GetLastError());
    p.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    EXPECT_FALSE(SetupDiSetClassInstallParamsA(list, &e, &p.ClassInstallHeader, sizeof(SP_CLASSINSTALL_HEADER)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    p.Scope = 7;
    EXPECT_FALSE(SetupDiSetClassInstallParamsA(list, &e, &p.ClassInstallHeader, sizeof p));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FLAGS), GetLastError());

    SP_DEVINSTALL_PARAMS_A ip{};
    ip.cbSize = sizeof(SP_DEVINSTALL_PARAMS_A) - 1;
    EXPECT_FALSE(SetupDiGetDeviceInstallParamsA(list, &e, &ip));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_USER_BUFFER), GetLastError());
    EXPECT_TRUE(m.devices.Has(m.devices.devices[0].instanceId)) << "nothing was removed";
}

TEST_F(Devices, TheListIsAHandleOfItsOwnKind) {
    List();
    EXPECT_FALSE(CloseHandle(list)) << "a device list has its own close";
    EXPECT_EQ(1u, m.Leaks().size());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ((std::vector<std::string>{"CloseHandle", "SetupDiDestroyDeviceInfoList"}), TakeMisusedCalls());
    list = INVALID_HANDLE_VALUE;
    m.Fail("SetupDiGetClassDevsA", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(INVALID_HANDLE_VALUE, SetupDiGetClassDevsA(&kPrintQueue, nullptr, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_EQ("SetupDiGetClassDevsA({1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}, NULL, 0x0) = failed",
              m.Calls("SetupDiGetClassDevsA").back()->Text());
}

TEST_F(Devices, DevicesAndRemovalsGoThroughJson) {
    m.LoadJson(R"({"devices": {"devices": [
        {"instanceId": "SWD\\PRINTENUM\\{J1}", "friendlyName": "POS-1", "description": "Print queue"},
        {"instanceId": "SWD\\PRINTENUM\\{J2}", "removal": "refuses", "refuseError": 5}]}})");
    ASSERT_EQ(2u, m.devices.devices.size());
    EXPECT_FALSE(m.devices.devices[1].friendlyName.has_value());
    EXPECT_EQ(sim::DeviceRemoval::Refuses, m.devices.devices[1].removal);
    List();
    SP_DEVINFO_DATA e = Element(0);
    ASSERT_TRUE(Remove(e));
    sim::Machine copy;
    copy.LoadJson(m.SaveJson());
    ASSERT_EQ(1u, copy.devices.devices.size());
    EXPECT_EQ("SWD\\PRINTENUM\\{J2}", copy.devices.devices[0].instanceId);
    ASSERT_EQ(1u, copy.devices.removed.size());
    EXPECT_EQ("POS-1", copy.devices.removed[0].friendlyName);
    EXPECT_THROW(copy.LoadJson(R"({"devices": {"devices": [{"removal": "maybe"}]}})"), std::runtime_error);
}

}  // namespace
