// The uninstall controller. Every failure of the system inside these steps
// is swallowed; only the boolean results tell the caller anything.
#include "CUninstallCtrl.h"

#include "COsVersion.h"
#include "CSpoolerCtrl.h"
#include "DriverTargets.h"
#include "platform/environment.h"
#include "platform/mbstring.h"
#include "platform/unique_handle.h"

namespace {

bool IsSeparator(const char* p) { return MbCharLength(p) == 1 && (*p == '\\' || *p == '/'); }

// A component made only of dots and spaces names the folder itself or its
// parent once Windows has dropped trailing dots and spaces.
bool IsDotsOnly(const std::string& strComponent) {
    if (strComponent.empty()) return false;
    for (char c : strComponent)
        if (c != '.' && c != ' ') return false;
    return true;
}

// Splits at path separators, character by character: in a double-byte
// code page a trail byte may read as '\'. False on a drive or stream colon.
bool SplitComponents(const std::string& strPath, std::vector<std::string>& components) {
    std::string strCurrent;
    for (const char* p = strPath.c_str(); *p;) {
        const size_t n = MbCharLength(p);
        if (n == 1 && *p == ':') return false;
        if (IsSeparator(p)) {
            components.push_back(strCurrent);
            strCurrent.clear();
        } else {
            strCurrent.append(p, n);
        }
        p += n;
    }
    components.push_back(strCurrent);
    return true;
}

// A relative folder name that stays below the folder it is joined to.
bool IsFolderBelow(const std::string& strFolder) {
    if (strFolder.empty() || IsSeparator(strFolder.c_str())) return false;
    std::vector<std::string> components;
    if (!SplitComponents(strFolder, components)) return false;
    for (const auto& c : components)
        if (IsDotsOnly(c)) return false;
    return true;
}

// A file name with no folder part.
bool IsPlainFileName(const std::string& strName) {
    std::vector<std::string> components;
    return SplitComponents(strName, components) && components.size() == 1 && !components[0].empty() &&
           !IsDotsOnly(components[0]);
}

}  // namespace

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
    if (!IsFolderBelow(m_strDriverFolder)) return 0;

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
    if (!IsPlainFileName(m_strMonitorFile)) return 0;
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
