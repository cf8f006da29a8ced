// The uninstall controller. Every failure of the system inside these steps
// is swallowed; only the boolean results tell the caller anything.
#include "CUninstallCtrl.h"

#include "COsVersion.h"
#include "CSpoolerCtrl.h"
#include "DriverTargets.h"
#include "platform/environment.h"
#include "platform/folderlist.h"
#include "platform/paths.h"
#include "platform/restartdelete.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"
#include "platform/widestring.h"

// The probe lives only as long as its one question.
CUninstallCtrl::CUninstallCtrl() : m_bIs64BitWindows(COsVersion().Is64BitWindows()), m_nTargetCount(0) {
    m_TargetPrinters.reserve(kTargetTableSize);
}

CUninstallCtrl::~CUninstallCtrl() = default;

const char* CUninstallCtrl::DriverEnvironment() const { return DriverEnvironmentFor(m_bIs64BitWindows); }

int CUninstallCtrl::CollectTargetPrinters() {
    return CollectDriverPrinters(m_PrinterCtrl, m_strDriverName, m_TargetPrinters, m_nTargetCount);
}

namespace {

// A driver file the spooler or a reader still holds, or the system refuses
// now, is marked for deletion at the next restart: the driver directory is
// the administrators', so what is at this path then is still the driver's.
// "." and ".." and subfolders are no files and stay as they are.
bool MarkHeldDriverFile(const WideString& strFile, const WCHAR* pszName, DWORD dwError) {
    if (!IsDeletionHeld(dwError)) return false;
    const WideString strName = pszName;
    if (strName == CA_W(".") || strName == CA_W("..")) return false;
    const DWORD dwAttributes = GetFileAttributesW(strFile.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    TraceResult(0, dwError, "delete driver file \"%s\"", NarrowForTrace(strFile).c_str());
    return DeleteAtNextRestart(strFile, "driver file") == TRUE;
}

}  // namespace

int CUninstallCtrl::DeleteDriverFiles() {
    std::string strSystemRoot;
    if (!ReadSystemRoot(strSystemRoot, "driver folder: ")) return 0;
    if (!IsFolderBelow(m_strDriverFolder.c_str())) {
        Trace("driver folder \"%s\": refused, not a folder name below the driver directory",
              m_strDriverFolder.c_str());
        return 0;
    }

    const std::string strFolder = strSystemRoot +
                                  (m_bIs64BitWindows == 1 ? "\\system32\\spool\\drivers\\x64\\"
                                                          : "\\system32\\spool\\drivers\\w32x86\\") +
                                  m_strDriverFolder;
    // Listed and deleted in UTF-16, each file by the name the system
    // listed (platform/folderlist.h); the folder's path becomes UTF-16
    // once, strictly.
    WideString strFolderW;
    if (!WidenStrict(strFolder.c_str(), strFolderW)) {
        const DWORD dwError = GetLastError();
        TraceResult(0, dwError, "driver folder \"%s\": no text of code page %u, nothing deleted", strFolder.c_str(),
                    GetACP());
        return 0;
    }
    // "." and ".." and subfolders go to the deletion too and simply fail
    // there: DeleteFileW removes files only. Subfolders are not entered.
    int nDeleted = 0;
    int nMarked = 0;
    const BOOL bListed = ForEachFolderEntry(strFolderW, [&](const WCHAR* pszName) {
        const WideString strFile = strFolderW + CA_W("\\") + pszName;
        if (DeleteFileW(strFile.c_str())) {
            ++nDeleted;
            return;
        }
        if (MarkHeldDriverFile(strFile, pszName, GetLastError())) ++nMarked;
    });
    if (!bListed) {
        TraceResult(0, GetLastError(), "list driver folder \"%s\"", strFolder.c_str());
        return 0;
    }
    const BOOL bRemoved = RemoveDirectoryW(strFolderW.c_str());
    (void)TraceCall(bRemoved, "delete driver folder \"%s\" (%d files deleted)", strFolder.c_str(), nDeleted);
    // The files the restart deletes go first in its list, then the folder
    // they leave empty.
    if (!bRemoved && nMarked > 0) (void)DeleteAtNextRestart(strFolderW, "driver folder");
    return bRemoved ? 1 : 0;
}

int CUninstallCtrl::RemoveMonitor() {
    CSpoolerCtrl spooler;
    std::string strSystemRoot;
    if (!ReadSystemRoot(strSystemRoot, "monitor DLL: ")) return 0;
    if (!IsPlainFileName(m_strMonitorFile.c_str())) {
        Trace("monitor DLL \"%s\": refused, not a plain file name", m_strMonitorFile.c_str());
        return 0;
    }
    const std::string strDllPath = strSystemRoot + "\\system32\\" + m_strMonitorFile;

    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (!GetFileAttributesExA(strDllPath.c_str(), GetFileExInfoStandard, &attributes)) {
        TraceResult(0, GetLastError(), "monitor DLL \"%s\": not there, nothing removed", strDllPath.c_str());
        return 0;
    }

    // The monitor goes while the spooler runs freshly restarted, its DLL
    // while the spooler is stopped and has let go of it.
    (void)spooler.SpoolerStopPasses();
    (void)spooler.SpoolerStartPasses();
    std::string strEnvironment = DriverEnvironment();
    std::string strMonitorName = m_strMonitorName;
    (void)TraceCall(DeleteMonitorA(nullptr, &strEnvironment[0], &strMonitorName[0]), "delete monitor \"%s\" (%s)",
                    m_strMonitorName.c_str(), strEnvironment.c_str());
    (void)spooler.SpoolerStopPasses();
    const BOOL bDllDeleted = DeleteFileA(strDllPath.c_str());
    const DWORD dwDeleteError = bDllDeleted ? 0 : GetLastError();
    TraceResult(bDllDeleted, dwDeleteError, "delete monitor DLL \"%s\"", strDllPath.c_str());
    // A reader that does not share deletion, or the system, still holds it:
    // the system folder is the administrators', so the restart may delete
    // what is at this path then.
    if (!bDllDeleted && IsDeletionHeld(dwDeleteError)) (void)DeleteAtNextRestart(strDllPath.c_str(), "monitor DLL");
    (void)spooler.SpoolerStartPasses();
    return 1;
}
