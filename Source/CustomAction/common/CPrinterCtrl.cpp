// Printer enumeration: the spooler's two-call size protocol, one record per
// printer kept in the spooler's order.
#include "CPrinterCtrl.h"

#include <algorithm>

#include "platform/unique_handle.h"

namespace {

const char kNoError[] = "NO Error";

std::string Text(const char* s) { return s ? s : ""; }

// The system's text for the code, line break included; empty when the
// system has none.
std::string SystemErrorText(DWORD dwError) {
    char szText[256] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                       LANG_USER_DEFAULT, szText, 250, nullptr) == 0)
        return std::string();
    szText[sizeof szText - 1] = 0;
    return szText;
}

}  // namespace

CPrinterCtrl::CPrinterCtrl() : m_strLastError(kNoError), m_dwLastError(0) {}

CPrinterCtrl::~CPrinterCtrl() = default;

int CPrinterCtrl::EnumLocalPrinters() {
    m_PrinterList.clear();

    DWORD cbNeeded = 0, cReturned = 0;
    (void)EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);

    CHeapBuffer buffer(HeapAlloc(GetProcessHeap(), 0, cbNeeded));
    if (!buffer) {
        m_dwLastError = GetLastError();
        m_strLastError = SystemErrorText(m_dwLastError);
        return 0;
    }
    const DWORD cbBuffer = cbNeeded;
    cReturned = 0;
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, static_cast<LPBYTE>(buffer.Get()), cbBuffer, &cbNeeded,
                       &cReturned)) {
        m_dwLastError = GetLastError();
        buffer.Reset();
        m_strLastError = SystemErrorText(m_dwLastError);
        return 0;
    }
    // Never walk more records than the buffer holds.
    cReturned = std::min<DWORD>(cReturned, cbBuffer / sizeof(PRINTER_INFO_2A));
    if (cReturned == 0) {
        m_dwLastError = GetLastError();
        buffer.Reset();
        m_strLastError = SystemErrorText(m_dwLastError);
        return 0;
    }

    const auto* info = static_cast<const PRINTER_INFO_2A*>(buffer.Get());
    for (DWORD i = 0; i < cReturned; ++i)
        m_PrinterList.push_back(
            _PRINTER_INFO{Text(info[i].pPrinterName), Text(info[i].pDriverName), Text(info[i].pPortName)});

    buffer.Reset();
    m_strLastError = kNoError;
    m_dwLastError = 0;
    return 1;
}
