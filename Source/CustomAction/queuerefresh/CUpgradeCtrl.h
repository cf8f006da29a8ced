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
    static const int kTargetTableSize = 255;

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
    int m_nTargetCount;            // used entries of m_TargetPrinters
    CPrinterCtrl m_PrinterCtrl;
    _PRINTER_INFO m_TargetPrinters[kTargetTableSize];
    // The printers of the driver beyond the table's 255, in the list's
    // order: an upgrade must reach every queue of its driver, and the table
    // itself never grows.
    std::vector<_PRINTER_INFO> m_MoreTargetPrinters;

private:
    void ConvertPrinterSpeed(const std::string& strPrinterName);
};
