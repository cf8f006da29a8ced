// Removal of a print queue's device node: the class is walked in its own
// order and the first device named after the queue goes through DIF_REMOVE,
// so that its class installer does the removal. The trace on standard output
// is for whoever runs the tool by hand; the installer does not read it. The
// outcome goes to the run's debugger trace too (platform/trace.h).
#include "PrintQueueDevice.h"

#include <cstring>
#include <vector>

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
    for (DWORD i = 0;; ++i) {
        const int nIndex = static_cast<int>(i);
        PrintText("%s", kSeparator);

        SP_DEVINFO_DATA devInfo;
        std::memset(&devInfo, 0, sizeof devInfo);
        devInfo.cbSize = sizeof devInfo;
        if (!SetupDiEnumDeviceInfo(devices.Get(), i, &devInfo)) {
            const DWORD dwError = GetLastError();
            if (dwError == ERROR_NO_MORE_ITEMS) {
                Trace("no device of queue \"%s\" among %d print-queue devices", pszName, nIndex);
            } else {
                TraceResult(0, dwError, "list the print-queue devices for queue \"%s\"", pszName);
                PrintText("SetupDiEnumDeviceInfo() failed. GLE=0x%x\n", Code(dwError));
            }
            return 0;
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
        if (!bHaveName || !*pszName || !MbStartsWithNoCase(friendlyName.Text(), pszName)) {
            PrintText("\n");
            continue;
        }
        return RemoveDevice(devices.Get(), &devInfo, nIndex, szDeviceId, pszName);
    }
}
