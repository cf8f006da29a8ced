// The local printers, each with its name, driver and port, and the system's
// text for the last failure to list them.
#pragma once

#include <list>
#include <string>

#include "platform/platform.h"
#include "platform/unique_handle.h"

// One printer queue; copied by value.
struct _PRINTER_INFO {
    std::string strPrinterName;
    std::string strDriverName;
    std::string strPortName;
};

class CPrinterCtrl {
public:
    CPrinterCtrl();
    virtual ~CPrinterCtrl();

    // Rebuilds m_PrinterList from the spooler (local printers, level 2).
    // 1 when the list holds at least one printer; 0 otherwise, with the
    // reason in m_strLastError.
    int EnumLocalPrinters();

    std::list<_PRINTER_INFO> m_PrinterList;   // in the spooler's order
    std::string m_strLastError;               // "NO Error", or the system's text for the failure
    DWORD m_dwLastError;                      // 0, or the code of that failure (for the trace)
};

// Opens the queue strPrinterName with full access into printer
// (OpenPrinterA, which takes a writable name: it gets its own copy).
// Returns 0, or the open's error as the call left it; a failed open leaves
// printer empty, whatever the call wrote to the handle.
DWORD OpenQueue(const std::string& strPrinterName, CUniquePrinter& printer);
