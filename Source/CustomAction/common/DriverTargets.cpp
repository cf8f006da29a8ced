// Target selection and driver environment; see DriverTargets.h.
#include "DriverTargets.h"

#include "platform/mbstring.h"

int CollectDriverPrinters(CPrinterCtrl& printers, const std::string& strDriverName,
                          std::vector<_PRINTER_INFO>& targets, int& nCount) {
    nCount = 0;
    targets.clear();
    // The listing rebuilds the list and its error text on every path.
    (void)printers.EnumLocalPrinters();
    if (printers.m_PrinterList.empty()) return 0;
    for (const _PRINTER_INFO& info : printers.m_PrinterList) {
        if (!MbEqual(info.strDriverName.c_str(), strDriverName.c_str())) continue;
        targets.push_back(info);
        ++nCount;
    }
    return 1;
}

const char* DriverEnvironmentFor(int bIs64BitWindows) {
    return bIs64BitWindows == 1 ? "Windows x64" : "Windows NT x86";
}
