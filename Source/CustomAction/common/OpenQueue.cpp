// OpenQueue (CPrinterCtrl.h): a file of its own, so that a program that
// opens no queue (sentrypurge, which links CPrinterCtrl for its list of
// queues) carries none of it.
#include "common/CPrinterCtrl.h"

#include <string>

CUniquePrinter OpenQueue(const std::string& strPrinterName) {
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::string strName(strPrinterName);
    CUniquePrinter printer;
    // A failed open never leaves anything to close.
    if (!OpenPrinterA(&strName[0], printer.Put(), &defaults)) (void)printer.Release();
    return printer;
}
