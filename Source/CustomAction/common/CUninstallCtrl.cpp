// The uninstall controller. Every failure of the system inside these steps
// is swallowed; only the boolean results tell the caller anything.
#include "CUninstallCtrl.h"

#include "COsVersion.h"
#include "CSpoolerCtrl.h"
#include "DriverTargets.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/unique_handle.h"

// The probe lives only as long as its one question.
CUninstallCtrl::CUninstallCtrl() : m_bIs64BitWindows(COsVersion().Is64BitWindows()), m_nTargetCount(0) {
    m_TargetPrinters.reserve(kTargetTableSize);
}

CUninstallCtrl::~CUninstallCtrl() = default;

const char* CUninstallCtrl::DriverEnvironment() const { return DriverEnvironmentFor(m_bIs64BitWindows); }

int CUninstallCtrl::CollectTargetPrinters() {
    return CollectDriverPrinters(m_PrinterCtrl, m_strDriverName, m_TargetPrinters, m_nTargetCount);
}

int CUninstallCtrl::DeleteDriverFiles() {
    std::string strSystemRoot;
    if (!ReadEnvironmentValue("SystemRoot", strSystemRoot)) return 0;
    if (!IsFolderBelow(m_strDriverFolder.c_str())) return 0;

    const std::string strFolder = strSystemRoot +
                                  (m_bIs64BitWindows == 1 ? "\\system32\\spool\\drivers\\x64\\"
                                                          : "\\system32\\spool\\drivers\\w32x86\\") +
                                  m_strDriverFolder;
    WIN32_FIND_DATAA findData = {};
    CUniqueFind search(FindFirstFileA((strFolder + "\\*.*").c_str(), &findData));
    if (!search) return 0;
    // "." and ".." and subfolders go to the deletion too and simply fail
    // there: DeleteFileA removes files only. Subfolders are not entered.
    do {
        findData.cFileName[MAX_PATH - 1] = 0;
        (void)DeleteFileA((strFolder + "\\" + findData.cFileName).c_str());
    } while (FindNextFileA(search.Get(), &findData));
    search.Reset();
    return RemoveDirectoryA(strFolder.c_str()) ? 1 : 0;
}

int CUninstallCtrl::RemoveMonitor() {
    CSpoolerCtrl spooler;
    std::string strSystemRoot;
    if (!ReadEnvironmentValue("SystemRoot", strSystemRoot)) return 0;
    if (!IsPlainFileName(m_strMonitorFile.c_str())) return 0;
    const std::string strDllPath = strSystemRoot + "\\system32\\" + m_strMonitorFile;

    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (!GetFileAttributesExA(strDllPath.c_str(), GetFileExInfoStandard, &attributes)) return 0;

    // The monitor goes while the spooler runs freshly restarted, its DLL
    // while the spooler is stopped and has let go of it.
    (void)spooler.SpoolerStopPasses();
    (void)spooler.SpoolerStartPasses();
    std::string strEnvironment = DriverEnvironment();
    std::string strMonitorName = m_strMonitorName;
    (void)DeleteMonitorA(nullptr, &strEnvironment[0], &strMonitorName[0]);
    (void)spooler.SpoolerStopPasses();
    (void)DeleteFileA(strDllPath.c_str());
    (void)spooler.SpoolerStartPasses();
    return 1;
}
