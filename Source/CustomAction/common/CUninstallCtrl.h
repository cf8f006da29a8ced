// What the removal tools know about the driver being removed, and three of
// their steps: picking the printers that use the driver, deleting the
// driver's own folder, and deleting the print monitor with its DLL.
#pragma once

#include <string>
#include <vector>

#include "CPrinterCtrl.h"

class CUninstallCtrl {
public:
    CUninstallCtrl();
    virtual ~CUninstallCtrl();

    // Rebuilds the target table from the local printers whose driver name
    // equals m_strDriverName (CollectDriverPrinters). 0 when no printer at
    // all could be listed, 1 otherwise.
    int CollectTargetPrinters();

    // Deletes the files directly inside the driver folder below the
    // spooler's driver directory, then the folder. 1 when the folder went.
    // A folder name that is empty, absolute, drive-qualified or has a
    // component of dots (".", "..") is refused with 0: the folder must
    // lie below the driver directory.
    int DeleteDriverFiles();

    // When m_strMonitorFile exists in the system folder: restarts the
    // spooler, deletes the monitor, stops the spooler, deletes the DLL and
    // starts the spooler; 1. Otherwise 0 with the spooler untouched. A
    // file name with a path separator, a drive or a dots-only name is
    // refused like a missing file.
    int RemoveMonitor();

    // "Windows x64" when m_bIs64BitWindows is 1, "Windows NT x86" otherwise.
    const char* DriverEnvironment() const;

    std::string m_strDriverFolder;   // lower-cased by the caller
    std::string m_strDriverName;
    std::string m_strMonitorName;    // lower-cased by the caller
    std::string m_strMonitorFile;
    int m_bIs64BitWindows;
    CPrinterCtrl m_PrinterCtrl;
    // Every printer that uses the driver, in enumeration order; room for
    // kTargetTableSize at first, growing beyond (DriverTargets.h).
    std::vector<_PRINTER_INFO> m_TargetPrinters;
    int m_nTargetCount;   // entries of m_TargetPrinters in use
};
