// OpenQueue (CPrinterCtrl.h), in a file of its own: the Windows link keeps
// every function of an object it takes, and sentrypurge, which links
// CPrinterCtrl for its list of queues, opens none.
#include "common/CPrinterCtrl.h"

#include <string>

DWORD OpenQueue(const std::string& strPrinterName, CUniquePrinter& printer) {
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::string strName(strPrinterName);
    if (OpenPrinterA(&strName[0], printer.Put(), &defaults)) return 0;
    const DWORD dwError = GetLastError();
    (void)printer.Release();
    return dwError;
}
