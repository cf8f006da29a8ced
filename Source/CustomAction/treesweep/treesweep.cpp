// treesweep: what the path names on the disk decides between deleting a
// file and emptying then removing a folder. Only the files directly in the
// folder are deleted: subfolders, read-only files and files in use stay,
// and with them the folder.
//
// It runs as SYSTEM, and a standard user may plant links in the folders
// it is pointed at, so it never lists or deletes through a link: every
// folder from the volume's top down to the path is held open as itself
// (a link is opened as the link, and refused), without delete sharing, so
// none of them can be renamed, removed or swapped for a link until the
// work below it is done. A path that is itself a link is removed as a
// link.
#include "treesweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mbstring.h"
#include "platform/paths.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

// The call found nothing there: there is nothing left to remove.
bool IsGone(DWORD dwError) { return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND; }

// A removal's exit code: 1 when the entry is gone, removed by the call or
// found gone by it; 0 when it stays. Traced with the call's error (0 when
// the call removed it).
int RemovalOutcome(BOOL bRemoved, const char* pszWhat, const std::string& strPath) {
    const DWORD dwError = bRemoved ? 0 : GetLastError();
    const int nExit = (bRemoved || IsGone(dwError)) ? 1 : 0;
    TraceResult(nExit, dwError, "%s \"%s\"", pszWhat, strPath.c_str());
    return nExit;
}

int DeleteOneFile(const std::string& strPath) {
    return RemovalOutcome(DeleteFileA(strPath.c_str()), "delete file", strPath);
}

// A link at the path goes as a link: RemoveDirectoryA (a folder link,
// junction or mounted folder) and DeleteFileA (a file link) remove the
// link itself and never touch what it names.
int RemoveLink(const std::string& strPath, DWORD dwAttributes) {
    const BOOL bRemoved = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(strPath.c_str())
                                                                    : DeleteFileA(strPath.c_str());
    return RemovalOutcome(bRemoved, "remove the link", strPath);
}

// Where the system says what a handle holds is ("\\?\C:\dir\name"); empty
// when it cannot say.
std::string FinalPathOf(HANDLE hFile) {
    std::vector<char> buffer(MAX_PATH);
    for (int nTry = 0; nTry < 2; ++nTry) {
        const DWORD cch = GetFinalPathNameByHandleA(hFile, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (cch == 0) return std::string();
        if (cch < buffer.size()) return std::string(buffer.data(), cch);
        buffer.resize(cch);   // the size it needs, with the zero
    }
    return std::string();
}

// Whether `strChild` is `strParent` and one more name below it.
bool IsChildOf(const std::string& strChild, std::string strParent) {
    if (!EndsWithBackslash(strParent.c_str())) strParent += '\\';
    if (strChild.size() <= strParent.size() || !MbStartsWithNoCase(strChild.c_str(), strParent.c_str())) return false;
    return SplitPath(strChild.c_str() + strParent.size()).size() == 1;
}

// Gone: nothing is there. NotFolder: a file is.
enum class HoldResult { Held, Gone, NotFolder, Refused };

// The folders from a volume's top down to the path, each held open as
// itself: FILE_FLAG_OPEN_REPARSE_POINT opens a link as the link, so its
// attributes show it; read access makes the handle take part in sharing,
// and no delete sharing keeps the folder from being renamed or removed
// while it is held, so no link can take its place.
class CHeldChain {
public:
    CHeldChain() = default;
    CHeldChain(const CHeldChain&) = delete;
    CHeldChain& operator=(const CHeldChain&) = delete;
    // Lets go from the bottom up.
    ~CHeldChain() {
        while (!m_folders.empty()) m_folders.pop_back();
    }

    // Holds the folder at `strFolder`, which must be a folder (not a link)
    // and, by the system's final path of both, a child of the folder held
    // before it. The name is not compared: under WOW64 the system names
    // the folder that System32 leads to SysWOW64.
    // Each outcome but Held is traced.
    HoldResult Hold(const std::string& strFolder) {
        CUniqueFile hFolder(CreateFileA(strFolder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
        if (!hFolder) {
            const DWORD dwError = GetLastError();
            TraceResult(0, dwError, "hold folder \"%s\"", strFolder.c_str());
            return IsGone(dwError) ? HoldResult::Gone : HoldResult::Refused;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(hFolder.Get(), &info)) {
            TraceResult(0, GetLastError(), "hold folder \"%s\": read what it is", strFolder.c_str());
            return HoldResult::Refused;
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            Trace("hold folder \"%s\": refused, it is a link", strFolder.c_str());
            return HoldResult::Refused;
        }
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Trace("hold folder \"%s\": a file, not a folder", strFolder.c_str());
            return HoldResult::NotFolder;
        }
        std::string strFinal = FinalPathOf(hFolder.Get());
        if (strFinal.empty()) {
            TraceResult(0, GetLastError(), "hold folder \"%s\": read where the system places it", strFolder.c_str());
            return HoldResult::Refused;
        }
        if (!m_folders.empty() && !IsChildOf(strFinal, m_strLastFinal)) {
            Trace("hold folder \"%s\": refused, the system places it at \"%s\", not below \"%s\"",
                  strFolder.c_str(), strFinal.c_str(), m_strLastFinal.c_str());
            return HoldResult::Refused;
        }
        m_folders.push_back(std::move(hFolder));
        m_strLastFinal = std::move(strFinal);
        return HoldResult::Held;
    }

    // Lets go of the folder held last.
    void ReleaseLast() {
        if (!m_folders.empty()) m_folders.pop_back();
    }

private:
    std::vector<CUniqueFile> m_folders;
    std::string m_strLastFinal;
};

// How many leading characters of a full path name its volume's top, with
// the closing separator ("C:\", "\\?\C:\", "\\?\Volume{...}\",
// "\\?\GLOBALROOT\Device\HarddiskVolume3\", "\\server\share\",
// "\\?\UNC\server\share\"); all of it when the path is no more than that,
// 0 for a form this tool does not know.
size_t VolumeTopLength(const std::string& strFull) {
    std::vector<size_t> ends;   // just past each separator
    const char* const psz = strFull.c_str();
    for (const char* p = psz; *p; p += MbCharLength(p))
        if (IsPathSeparator(p)) ends.push_back(static_cast<size_t>(p - psz) + 1);
    auto upTo = [&](size_t nSeparators) { return ends.size() >= nSeparators ? ends[nSeparators - 1] : strFull.size(); };

    if (strFull.size() >= 3 && strFull[1] == ':' && IsPathSeparator(psz + 2)) return 3;
    if (!IsPathSeparator(psz) || !IsPathSeparator(psz + 1)) return 0;
    const bool bDevice = (strFull[2] == '?' || strFull[2] == '.') && IsPathSeparator(psz + 3);
    if (!bDevice) return upTo(4);   // \\server\share\ .
    const std::vector<std::string> names = SplitPath(psz + 4);
    if (MbEqualNoCase(names[0].c_str(), "UNC") || MbEqualNoCase(names[0].c_str(), "GLOBALROOT")) return upTo(6);
    return upTo(4);   // \\?\C:\, \\?\Volume{...}\ .
}

// Empties the held folder and removes it; the chain holds it last.
int SweepFolder(const std::string& strFolder, CHeldChain& chain) {
    const std::string strPattern = strFolder + "\\*.*";
    WIN32_FIND_DATAA fd;
    int nDeleted = 0, nEntries = 0;
    {
        CUniqueFind hFind(FindFirstFileA(strPattern.c_str(), &fd));
        if (!hFind) {
            TraceResult(0, GetLastError(), "list folder \"%s\"", strFolder.c_str());
            return 0;
        }
        do {
            // "." and ".." and subfolders are handed over too; the file
            // deletion refuses folders, so they stay. A file link goes as
            // a link.
            const std::string strEntry = strFolder + "\\" + fd.cFileName;
            ++nEntries;
            if (DeleteFileA(strEntry.c_str())) ++nDeleted;
        } while (FindNextFileA(hFind.Get(), &fd) == TRUE);
    }
    Trace("folder \"%s\": %d of its %d entries deleted (\".\" and \"..\" among them)", strFolder.c_str(),
          nDeleted, nEntries);
    // Its own handle, without delete sharing, would keep the folder from
    // being removed: it goes first, its parents stay held. Whatever might
    // be put at its name meanwhile, RemoveDirectoryA removes that entry
    // itself (a link as a link, a folder only when empty).
    chain.ReleaseLast();
    return RemovalOutcome(RemoveDirectoryA(strFolder.c_str()), "remove folder", strFolder);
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

namespace {

// Runs the sweep; the exit code, which the entry traces.
int SweepPath(const char* pszPath) {
    if (!*pszPath) {
        Trace("no path given: nothing done");
        return 0;
    }
    // The installer always names a full path. A relative one would be taken
    // from the current folder, which for a custom action is the system
    // folder: nothing is removed then.
    if (!IsFullyQualifiedPath(pszPath)) {
        Trace("\"%s\" is no full path: nothing done", pszPath);
        return 0;
    }

    char szFull[MAX_PATH];
    const DWORD cchFull = GetFullPathNameA(pszPath, MAX_PATH, szFull, nullptr);
    if (cchFull == 0 || cchFull >= MAX_PATH) {
        TraceResult(static_cast<long>(cchFull), cchFull == 0 ? GetLastError() : 0,
                    "full path of \"%s\": none in %d characters, nothing done", pszPath, MAX_PATH);
        return 0;
    }
    const std::string strFull(szFull, cchFull);

    // The chain starts at the volume's top, which the system must agree
    // is one; the top itself is never this tool's to remove or empty.
    const size_t cchTop = VolumeTopLength(strFull);
    if (cchTop == 0 || cchTop >= strFull.size() || !IsRootPath(strFull.substr(0, cchTop).c_str())) {
        Trace("\"%s\": no volume's top the system agrees on below which it lies: nothing done", strFull.c_str());
        return 0;
    }

    // Every folder above the path, from the top down, held before the path
    // itself is looked at.
    CHeldChain chain;
    std::string strLeaf = strFull;
    while (!strLeaf.empty() && IsPathSeparator(&strLeaf.back())) strLeaf.pop_back();
    for (size_t i = cchTop - 1; i < strLeaf.size(); i += MbCharLength(strLeaf.c_str() + i)) {
        if (!IsPathSeparator(strLeaf.c_str() + i)) continue;
        const std::string strFolder = strLeaf.substr(0, i == cchTop - 1 ? cchTop : i);
        switch (chain.Hold(strFolder)) {
            case HoldResult::Held: break;
            case HoldResult::Gone:
            case HoldResult::NotFolder: return 1;   // then the path names nothing
            case HoldResult::Refused: return 0;
        }
    }

    const std::string strPath = pszPath;
    const DWORD dwAttributes = GetFileAttributesA(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD dwError = GetLastError();
        TraceResult(IsGone(dwError) ? 1 : 0, dwError, "attributes of \"%s\"", pszPath);
        return IsGone(dwError) ? 1 : 0;
    }
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLink(strPath, dwAttributes);
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteOneFile(strPath);

    // Emptying the top folder of a volume or share is never this tool's job
    // (a folder a volume is mounted in is a link, removed above as one).
    if (IsRootPath(szFull)) {
        Trace("\"%s\" is the top of a volume: nothing done", szFull);
        return 0;
    }
    // The folder is held as its parents are; if it was swapped for a link
    // since its attributes were read, that shows here and nothing is done.
    switch (chain.Hold(strLeaf)) {
        case HoldResult::Held: break;
        case HoldResult::Gone: return 1;
        case HoldResult::NotFolder:
        case HoldResult::Refused: return 0;
    }
    return SweepFolder(strPath, chain);
}

}  // namespace

int RunTreeSweep(int argc, char** argv) {
    TraceStart("treesweep", argc, argv);
    return TraceExit(SweepPath((argc > 1 && argv && argv[1]) ? argv[1] : ""));
}
