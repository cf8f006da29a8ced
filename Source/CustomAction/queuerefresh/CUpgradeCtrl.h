// The controller of the upgrade: the driver being upgraded, whether Windows
// is 64-bit, and the local printers that use the driver. It finds those
// printers before the driver is reinstalled, and afterwards remaps the
// print speed that two models keep per printer in the registry.
#pragma once

#include <string>
#include <vector>

#include "common/CPrinterCtrl.h"

class CUpgradeCtrl {
public:
    CUpgradeCtrl();
    virtual ~CUpgradeCtrl();

    // Refreshes the printer list and keeps, in the list's order, every
    // printer whose driver name equals m_strDriverName
    // (CollectDriverPrinters). 1 when the list is not empty, also when none
    // matched; 0 when no printer could be listed.
    int CollectTargetPrinters();

    // For the two models whose print-speed scale changed, moves each target
    // printer's "PrintSpeed" one step up (1 to 2, 2 to 3).
    void ConvertPrintSpeed();

    // The spooler environment of the driver: "Windows x64" when
    // m_bIs64BitWindows is 1, "Windows NT x86" otherwise.
    const char* DriverEnvironment() const;

    std::string m_strDriverName;   // set by the caller before the collection
    int m_bIs64BitWindows;         // 1 on 64-bit Windows
    int m_nTargetCount;            // entries of m_TargetPrinters in use
    CPrinterCtrl m_PrinterCtrl;
    // Every printer that uses the driver, in the list's order; room for
    // kTargetTableSize at first, growing beyond as the removal's does: an
    // upgrade must reach every queue of its driver.
    std::vector<_PRINTER_INFO> m_TargetPrinters;

private:
    void ConvertPrinterSpeed(const std::string& strPrinterName);
};
