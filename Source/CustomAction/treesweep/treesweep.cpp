// treesweep: what the path names on the disk decides between deleting a
// file and emptying then removing a folder. Only the files directly in the
// folder are deleted: subfolders, read-only files and files in use stay,
// and with them the folder.
#include "treesweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mbstring.h"
#include "platform/paths.h"
#include "platform/unique_handle.h"

namespace {

// The call found nothing there: there is nothing left to remove.
bool IsGone(DWORD dwError) { return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND; }

int DeleteOneFile(const std::string& strPath) {
    if (DeleteFileA(strPath.c_str())) return 1;
    return IsGone(GetLastError()) ? 1 : 0;
}

int SweepFolder(const std::string& strFolder) {
    const std::string strPattern = strFolder + "\\*.*";
    WIN32_FIND_DATAA fd;
    {
        CUniqueFind hFind(FindFirstFileA(strPattern.c_str(), &fd));
        if (!hFind) return 0;
        do {
            // "." and ".." and subfolders are handed over too; the file
            // deletion refuses folders, so they stay.
            const std::string strEntry = strFolder + "\\" + fd.cFileName;
            (void)DeleteFileA(strEntry.c_str());
        } while (FindNextFileA(hFind.Get(), &fd) == TRUE);
    }
    if (RemoveDirectoryA(strFolder.c_str())) return 1;
    return IsGone(GetLastError()) ? 1 : 0;
}

}  // namespace

BOOL IsRootPath(LPCSTR pszFullPath) {
    if (!pszFullPath || !*pszFullPath) return TRUE;
    // The system knows every spelling of a volume ("C:\", "\\?\C:\",
    // "\\.\C:\", "\\?\Volume{...}\", "\\?\GLOBALROOT\Device\...\", a share,
    // a folder a volume is mounted in) and answers in the path's own
    // spelling, always with the closing backslash; the path gets one too.
    std::string strPath = pszFullPath;
    if (!EndsWithBackslash(strPath.c_str())) strPath += '\\';

    std::vector<char> volume(std::max<size_t>(strPath.size() + 1, MAX_PATH + 1));
    if (!GetVolumePathNameA(pszFullPath, volume.data(), static_cast<DWORD>(volume.size()))) return TRUE;
    return MbEqualNoCase(volume.data(), strPath.c_str()) ? TRUE : FALSE;
}

BOOL IsFullyQualifiedPath(LPCSTR pszPath) {
    if (!pszPath) return FALSE;
    if (IsPathSeparator(pszPath) && IsPathSeparator(pszPath + 1)) return TRUE;   // a share or a device path
    const char c = pszPath[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && pszPath[1] == ':' && IsPathSeparator(pszPath + 2);
}

int RunTreeSweep(int argc, char** argv) {
    const char* pszPath = (argc > 1 && argv[1]) ? argv[1] : "";
    if (!*pszPath) return 0;
    // The installer always names a full path. A relative one would be taken
    // from the current folder, which for a custom action is the system
    // folder: nothing is removed then.
    if (!IsFullyQualifiedPath(pszPath)) return 0;

    const DWORD dwAttributes = GetFileAttributesA(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return IsGone(GetLastError()) ? 1 : 0;

    const std::string strPath = pszPath;
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteOneFile(strPath);

    // Emptying the top folder of a volume or share is never this tool's job.
    char szFull[MAX_PATH];
    const DWORD cchFull = GetFullPathNameA(pszPath, MAX_PATH, szFull, nullptr);
    if (cchFull == 0 || cchFull >= MAX_PATH || IsRootPath(szFull)) return 0;
    return SweepFolder(strPath);
}
