// Removal of a print queue's device node: the class is walked in its own
// order and the device named after the queue goes through DIF_REMOVE, so
// that its class installer does the removal. The trace on standard output
// is for whoever runs the tool by hand; the installer does not read it. The
// outcome, and why a device was chosen or left alone, goes to the run's
// debugger trace too (platform/trace.h).
//
// Windows names a queue's device after the queue, and a copy of a queue
// ("POS-1 (Copy 1)") or a queue of another driver ("POS-1 Kitchen") may bear
// a name that begins with this one's. So the device that is named exactly
// as the queue goes first; one whose name only begins with the queue's is
// a leftover only when no local queue of its own name exists, and is
// removed then, never while that queue stays.
#include "PrintQueueDevice.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/CPrinterCtrl.h"
#include "platform/mbstring.h"
#include "platform/textformat.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

// {1ED2BBF9-11F0-4084-B21F-AD83A8E6DCDC}: the print-queue device setup class.
const GUID kPrintQueueClass = {0x1ed2bbf9, 0x11f0, 0x4084, {0xb2, 0x1f, 0xad, 0x83, 0xa8, 0xe6, 0xdc, 0xdc}};

const DWORD kInitialPropertySize = 1024;
const ULONG kDeviceIdSize = 200;
// A property that keeps asking for more is given up on after this many reads.
const int kPropertyReads = 4;

const char kSeparator[] = "--------------------------------------------------------------\n";

unsigned Code(DWORD dwError) { return static_cast<unsigned>(dwError); }

// A device property buffer: zero-filled, grown to the size the Setup API
// asks for and zero-filled again. One byte beyond the size the API is told
// stays zero, so the text always ends inside the buffer.
class CPropertyBuffer {
public:
    CPropertyBuffer() : m_bytes(kInitialPropertySize + 1, 0) {}
    BYTE* Data() { return m_bytes.data(); }
    const char* Text() const { return reinterpret_cast<const char*>(m_bytes.data()); }
    DWORD Size() const { return static_cast<DWORD>(m_bytes.size() - 1); }
    void Grow(DWORD cbSize) { m_bytes.assign(static_cast<size_t>(cbSize) + 1, 0); }

private:
    std::vector<BYTE> m_bytes;
};

// Reads one registry property of the device into the buffer, growing it when
// the API says it is too small. FALSE with the thread's last error on any
// other failure.
BOOL ReadProperty(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDevInfo, DWORD dwProperty, CPropertyBuffer& buffer) {
    for (int nRead = 0; nRead < kPropertyReads; ++nRead) {
        DWORD cbRequired = 0;
        if (SetupDiGetDeviceRegistryPropertyA(hDevInfo, pDevInfo, dwProperty, nullptr, buffer.Data(), buffer.Size(),
                                              &cbRequired))
            return TRUE;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || cbRequired <= buffer.Size()) return FALSE;
        buffer.Grow(cbRequired);
    }
    return FALSE;
}

// Removes the device through its class installer; 1 when it went.
int RemoveDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDevInfo, int nIndex, const char* pszDeviceId,
                 const char* pszPrinterName) {
    SP_REMOVEDEVICE_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    params.Scope = DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;
    (void)SetupDiSetClassInstallParamsA(hDevInfo, pDevInfo, &params.ClassInstallHeader, sizeof params);

    if (!SetupDiCallClassInstaller(DIF_REMOVE, hDevInfo, pDevInfo)) {
        const DWORD dwError = GetLastError();
        TraceResult(0, dwError, "remove device \"%s\" of queue \"%s\"", pszDeviceId, pszPrinterName);
        PrintText("SetupDiCallClassInstaller failed GLE=0x%08x\n", Code(dwError));
        return 0;
    }

    SP_DEVINSTALL_PARAMS_A install;
    std::memset(&install, 0, sizeof install);
    install.cbSize = sizeof install;
    const bool bReboot = SetupDiGetDeviceInstallParamsA(hDevInfo, pDevInfo, &install) &&
                         (install.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
    TraceResult(1, 0, "remove device \"%s\" of queue \"%s\"%s", pszDeviceId, pszPrinterName,
                bReboot ? " (a restart of Windows completes it)" : "");
    if (bReboot) PrintText("Need to reboot the system in order to apply the change\n");
    PrintText("[%d]: DeviceID=%s has been deleted\n", nIndex, pszDeviceId);
    return 1;
}

// The local queues, listed once a call and only when a device whose name
// merely begins with the queue's asks whose it is.
class CLocalQueues {
public:
    // Whether the local queues could be listed. When they cannot, no device
    // is removed for a name it only begins with: never on a guess.
    bool Known(const char* pszPrinterName) {
        if (!m_bListed) List(pszPrinterName);
        return m_bKnown;
    }

    // The local queue that pszDeviceName names (letter case aside), as the
    // spooler spells it; empty when no local queue has that name.
    std::string Holder(const char* pszDeviceName) const {
        for (const _PRINTER_INFO& info : m_printers.m_PrinterList)
            if (MbEqualNoCase(info.strPrinterName.c_str(), pszDeviceName)) return info.strPrinterName;
        return std::string();
    }

private:
    void List(const char* pszPrinterName) {
        m_bListed = true;
        // The listing answers 0 for no printer at all as for a failure; with
        // the last error cleared first, an empty list leaves the code 0.
        SetLastError(0);
        m_bKnown = m_printers.EnumLocalPrinters() == 1 || m_printers.m_dwLastError == 0;
        if (!m_bKnown)
            TraceResult(0, m_printers.m_dwLastError, "list the local printers to see whose devices queue \"%s\" names",
                        pszPrinterName);
    }

    CPrinterCtrl m_printers;
    bool m_bListed = false;
    bool m_bKnown = false;
};

// A device met in the walk, kept to be removed once the walk is over.
struct LeftoverDevice {
    bool bChosen = false;
    SP_DEVINFO_DATA devInfo = {};
    int nIndex = 0;
    std::string strDeviceId;
    std::string strFriendlyName;
};

}  // namespace

int RemovePrintQueueDevice(const char* pszPrinterName) {
    const char* pszName = pszPrinterName ? pszPrinterName : "";

    CUniqueDevInfo devices(SetupDiGetClassDevsA(&kPrintQueueClass, nullptr, nullptr, 0));
    if (!devices) {
        const DWORD dwError = GetLastError();
        TraceResult(0, dwError, "list the print-queue devices for queue \"%s\"", pszName);
        PrintText("SetupDiGetClassDevs failed. GLE=0x%x\n", Code(dwError));
        return 0;
    }

    CPropertyBuffer friendlyName, description;
    CLocalQueues queues;
    // The first device whose name only begins with the queue's and that no
    // staying queue bears; removed when no device has the queue's own name.
    LeftoverDevice leftover;
    for (DWORD i = 0;; ++i) {
        const int nIndex = static_cast<int>(i);
        PrintText("%s", kSeparator);

        SP_DEVINFO_DATA devInfo;
        std::memset(&devInfo, 0, sizeof devInfo);
        devInfo.cbSize = sizeof devInfo;
        if (!SetupDiEnumDeviceInfo(devices.Get(), i, &devInfo)) {
            const DWORD dwError = GetLastError();
            if (dwError != ERROR_NO_MORE_ITEMS) {
                TraceResult(0, dwError, "list the print-queue devices for queue \"%s\"", pszName);
                PrintText("SetupDiEnumDeviceInfo() failed. GLE=0x%x\n", Code(dwError));
                return 0;
            }
            if (!leftover.bChosen) {
                Trace("no device of queue \"%s\" among %d print-queue devices", pszName, nIndex);
                return 0;
            }
            Trace("no device is named \"%s\"; device \"%s\" \"%s\" begins with it and no local queue has its name",
                  pszName, leftover.strDeviceId.c_str(), leftover.strFriendlyName.c_str());
            return RemoveDevice(devices.Get(), &leftover.devInfo, leftover.nIndex, leftover.strDeviceId.c_str(),
                                pszName);
        }

        // A device whose friendly name cannot be read cannot match, whatever
        // an earlier device left in the buffer.
        const BOOL bHaveName = ReadProperty(devices.Get(), &devInfo, SPDRP_FRIENDLYNAME, friendlyName);
        if (bHaveName)
            PrintText("[%d]: FriendlyName=%s\n", nIndex, friendlyName.Text());
        else
            PrintText("SetupDiGetDeviceRegistryProperty failed. GLE=%x\n", Code(GetLastError()));

        if (ReadProperty(devices.Get(), &devInfo, SPDRP_DEVICEDESC, description))
            PrintText("[%d]: Description=%s\n", nIndex, description.Text());

        // One byte beyond what the call may fill stays zero.
        char szDeviceId[kDeviceIdSize + 1] = {};
        const CONFIGRET cr = CM_Get_Device_IDA(devInfo.DevInst, szDeviceId, kDeviceIdSize, 0);
        if (cr != CR_SUCCESS) {
            // A configuration manager code, which has no system text.
            Trace("read the id of print-queue device %d for queue \"%s\": configuration manager code %u", nIndex,
                  pszName, static_cast<unsigned>(cr));
            return 0;
        }
        PrintText("[%d]: DeviceID=%s\n", nIndex, szDeviceId);

        // A queue name is never empty; an empty one would match every device.
        const char* pszDevice = friendlyName.Text();
        if (bHaveName && *pszName && MbEqualNoCase(pszDevice, pszName))
            return RemoveDevice(devices.Get(), &devInfo, nIndex, szDeviceId, pszName);

        if (bHaveName && *pszName && !leftover.bChosen && MbStartsWithNoCase(pszDevice, pszName)) {
            const bool bKnown = queues.Known(pszName);
            const std::string strHolder = bKnown ? queues.Holder(pszDevice) : std::string();
            if (!bKnown) {
                Trace("device \"%s\" \"%s\" left alone for queue \"%s\": the local queues are not known", szDeviceId,
                      pszDevice, pszName);
            } else if (!strHolder.empty()) {
                Trace("device \"%s\" \"%s\" left alone for queue \"%s\": queue \"%s\" stays", szDeviceId, pszDevice,
                      pszName, strHolder.c_str());
            } else {
                leftover.bChosen = true;
                leftover.devInfo = devInfo;
                leftover.nIndex = nIndex;
                leftover.strDeviceId = szDeviceId;
                leftover.strFriendlyName = pszDevice;
            }
        }
        PrintText("\n");
    }
}
