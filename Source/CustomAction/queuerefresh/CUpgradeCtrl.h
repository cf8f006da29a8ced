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
    // printer whose driver name equals m_strDriverName (case-sensitive,
    // whole string). 1 when the list is not empty, also when none matched;
    // 0 when no printer could be listed.
    int CollectTargetPrinters();

    // For the two models whose print-speed scale changed, moves each target
    // printer's "PrintSpeed" one step up (1 to 2, 2 to 3).
    void ConvertPrintSpeed();

    std::string m_strDriverName;   // set by the caller before the collection
    int m_bIs64BitWindows;         // 1 on 64-bit Windows
    int m_nTargetCount;            // entries of m_TargetPrinters in use
    CPrinterCtrl m_PrinterCtrl;
    // Every printer that uses the driver, in the list's order. The table has
    // room for 255 at first and grows beyond, as the removal's does: an
    // upgrade must reach every queue of its driver.
    std::vector<_PRINTER_INFO> m_TargetPrinters;

private:
    void ConvertPrinterSpeed(const std::string& strPrinterName);
};
