// Upgrade controller: target collection from the spooler's printer list,
// and the print-speed remap in each target printer's driver data.
#include "CUpgradeCtrl.h"

#include <memory>

#include "common/COsVersion.h"
#include "common/DriverTargets.h"
#include "platform/mbstring.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {


// The two models whose driver moved its speed scale up by one step.
const char kModelQlx500[] = "Kestra QLX500R (QLX543R)";
const char kModelQlx600[] = "Kestra QLX600R (QLX647R)";

const char kPrintersKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
const char kDriverDataKey[] = "PrinterDriverData";
const char kPrintSpeedValue[] = "PrintSpeed";

}  // namespace

CUpgradeCtrl::CUpgradeCtrl() : m_bIs64BitWindows(0), m_nTargetCount(0) {
    m_TargetPrinters.reserve(kTargetTableSize);
    // The probe lives only as long as its one question.
    std::unique_ptr<COsVersion> osVersion(new COsVersion);
    m_bIs64BitWindows = osVersion->Is64BitWindows();
}

CUpgradeCtrl::~CUpgradeCtrl() = default;

int CUpgradeCtrl::CollectTargetPrinters() {
    return CollectDriverPrinters(m_PrinterCtrl, m_strDriverName, m_TargetPrinters, m_nTargetCount);
}

const char* CUpgradeCtrl::DriverEnvironment() const { return DriverEnvironmentFor(m_bIs64BitWindows); }

void CUpgradeCtrl::ConvertPrintSpeed() {
    // Every target printer uses the driver, so the name decides for all.
    if (!MbEqual(m_strDriverName.c_str(), kModelQlx500) && !MbEqual(m_strDriverName.c_str(), kModelQlx600)) {
        Trace("print speed: the driver's models keep their scale");
        return;
    }

    for (int i = 0; i < m_nTargetCount; ++i) ConvertPrinterSpeed(m_TargetPrinters[i].strPrinterName);
}

void CUpgradeCtrl::ConvertPrinterSpeed(const std::string& strPrinterName) {
    std::string strKey(kPrintersKey);
    strKey += '\\';
    strKey += strPrinterName;
    strKey += '\\';
    strKey += kDriverDataKey;

    CUniqueKey key;
    const LONG rcOpen = RegOpenKeyExA(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_READ | KEY_WRITE, key.Put());
    if (rcOpen != ERROR_SUCCESS) {
        TraceStatus(rcOpen, "print speed of \"%s\": open its driver data", strPrinterName.c_str());
        return;
    }

    DWORD dwSpeed = 0;
    DWORD cbSpeed = sizeof dwSpeed;
    const LONG rcQuery = RegQueryValueExA(key.Get(), kPrintSpeedValue, nullptr, nullptr,
                                          reinterpret_cast<LPBYTE>(&dwSpeed), &cbSpeed);
    if (rcQuery != ERROR_SUCCESS) {
        TraceStatus(rcQuery, "print speed of \"%s\": read it", strPrinterName.c_str());
        return;
    }
    // Only a whole 32-bit number is a speed of the old scale; a shorter
    // value is left as it is.
    DWORD dwNewSpeed = 0;
    if (cbSpeed == sizeof dwSpeed && dwSpeed == 1)
        dwNewSpeed = 2;
    else if (cbSpeed == sizeof dwSpeed && dwSpeed == 2)
        dwNewSpeed = 3;
    if (dwNewSpeed == 0) {
        Trace("print speed of \"%s\": kept, not 1 or 2 of the old scale", strPrinterName.c_str());
        return;
    }
    const LONG rcSet = RegSetValueExA(key.Get(), kPrintSpeedValue, 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&dwNewSpeed), sizeof dwNewSpeed);
    TraceStatus(rcSet, "print speed of \"%s\": %u to %u", strPrinterName.c_str(), static_cast<unsigned>(dwSpeed),
                static_cast<unsigned>(dwNewSpeed));
}
