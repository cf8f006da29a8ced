// treesweep: what the path names on the disk decides between deleting a
// file and emptying then removing a folder. Only the files directly in the
// folder are deleted: subfolders, read-only files and files in use stay,
// and with them the folder.
//
// It runs as SYSTEM, and a standard user may plant links and name files in
// the folders it is pointed at, so it never lists or deletes through a
// link, and never takes a name it lists for a path: every folder from the
// volume's top down to the path is held open as itself (a link is opened
// as the link, and refused), without delete sharing, so none of them can
// be renamed, removed or swapped for a link until the work below it is
// done; the folder is listed and its files deleted in UTF-16, each by the
// name the system listed (platform/folderlist.h). A path that is itself a
// link is removed as a link.
//
// The path arrives narrow, in the ANSI code page; it becomes UTF-16 once,
// strictly, and everything after works on that. The trace stays narrow.
#include "treesweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folderlist.h"
#include "platform/programentry.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"
#include "platform/widestring.h"

namespace {

// The call found nothing there: there is nothing left to remove.
bool IsGone(DWORD dwError) { return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND; }

// In UTF-16 every unit is a character: a separator is never part of another.
bool IsSeparator(WCHAR c) { return c == WCHAR('\\') || c == WCHAR('/'); }

// A removal's exit code: 1 when the entry is gone, removed by the call or
// found gone by it; 0 when it stays. Traced with the call's error (0 when
// the call removed it).
int RemovalOutcome(BOOL bRemoved, const char* pszWhat, const WideString& strPath) {
    const DWORD dwError = bRemoved ? 0 : GetLastError();
    const int nExit = (bRemoved || IsGone(dwError)) ? 1 : 0;
    TraceResult(nExit, dwError, "%s \"%s\"", pszWhat, NarrowForTrace(strPath).c_str());
    return nExit;
}

int DeleteOneFile(const WideString& strPath) {
    return RemovalOutcome(DeleteFileW(strPath.c_str()), "delete file", strPath);
}

// A link at the path goes as a link: RemoveDirectoryW (a folder link,
// junction or mounted folder) and DeleteFileW (a file link) remove the
// link itself and never touch what it names.
int RemoveLink(const WideString& strPath, DWORD dwAttributes) {
    const BOOL bRemoved = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(strPath.c_str())
                                                                    : DeleteFileW(strPath.c_str());
    return RemovalOutcome(bRemoved, "remove the link", strPath);
}

// Where the system says what a handle holds is ("\\?\C:\dir\name"); empty
// when it cannot say.
WideString FinalPathOf(HANDLE hFile) {
    std::vector<WCHAR> buffer(MAX_PATH);
    for (int nTry = 0; nTry < 2; ++nTry) {
        const DWORD cch = GetFinalPathNameByHandleW(hFile, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (cch == 0) return WideString();
        if (cch < buffer.size()) return WideString(buffer.data(), cch);
        buffer.resize(cch);   // the size it needs, with the zero
    }
    return WideString();
}

// Whether `strChild` is `strParent` and one more name below it.
bool IsChildOf(const WideString& strChild, WideString strParent) {
    if (strParent.empty() || strParent.back() != WCHAR('\\')) strParent += WCHAR('\\');
    if (strChild.size() <= strParent.size() || !WideStartsWithNoCase(strChild, strParent)) return false;
    return std::none_of(strChild.begin() + static_cast<std::ptrdiff_t>(strParent.size()), strChild.end(), IsSeparator);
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
    HoldResult Hold(const WideString& strFolder) {
        CUniqueFile hFolder(CreateFileW(strFolder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
        if (!hFolder) {
            const DWORD dwError = GetLastError();
            TraceResult(0, dwError, "hold folder \"%s\"", NarrowForTrace(strFolder).c_str());
            return IsGone(dwError) ? HoldResult::Gone : HoldResult::Refused;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(hFolder.Get(), &info)) {
            TraceResult(0, GetLastError(), "hold folder \"%s\": read what it is", NarrowForTrace(strFolder).c_str());
            return HoldResult::Refused;
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            Trace("hold folder \"%s\": refused, it is a link", NarrowForTrace(strFolder).c_str());
            return HoldResult::Refused;
        }
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Trace("hold folder \"%s\": a file, not a folder", NarrowForTrace(strFolder).c_str());
            return HoldResult::NotFolder;
        }
        WideString strFinal = FinalPathOf(hFolder.Get());
        if (strFinal.empty()) {
            TraceResult(0, GetLastError(), "hold folder \"%s\": read where the system places it",
                        NarrowForTrace(strFolder).c_str());
            return HoldResult::Refused;
        }
        if (!m_folders.empty() && !IsChildOf(strFinal, m_strLastFinal)) {
            Trace("hold folder \"%s\": refused, the system places it at \"%s\", not below \"%s\"",
                  NarrowForTrace(strFolder).c_str(), NarrowForTrace(strFinal).c_str(),
                  NarrowForTrace(m_strLastFinal).c_str());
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
    WideString m_strLastFinal;
};

// How many leading characters of a full path name its volume's top, with
// the closing separator ("C:\", "\\?\C:\", "\\?\Volume{...}\",
// "\\?\GLOBALROOT\Device\HarddiskVolume3\", "\\server\share\",
// "\\?\UNC\server\share\"); all of it when the path is no more than that,
// 0 for a form this tool does not know.
size_t VolumeTopLength(const WideString& strFull) {
    std::vector<size_t> ends;   // just past each separator
    for (size_t i = 0; i < strFull.size(); ++i)
        if (IsSeparator(strFull[i])) ends.push_back(i + 1);
    auto upTo = [&](size_t nSeparators) { return ends.size() >= nSeparators ? ends[nSeparators - 1] : strFull.size(); };

    if (strFull.size() >= 3 && strFull[1] == WCHAR(':') && IsSeparator(strFull[2])) return 3;
    if (strFull.size() < 2 || !IsSeparator(strFull[0]) || !IsSeparator(strFull[1])) return 0;
    const bool bDevice = strFull.size() >= 4 && (strFull[2] == WCHAR('?') || strFull[2] == WCHAR('.')) &&
                         IsSeparator(strFull[3]);
    if (!bDevice) return upTo(4);   // \\server\share\ .
    const WideString strRest = strFull.substr(4);
    const WideString strFirst(strRest.begin(), std::find_if(strRest.begin(), strRest.end(), IsSeparator));
    if (WideEqualNoCase(strFirst, CA_W("UNC")) || WideEqualNoCase(strFirst, CA_W("GLOBALROOT"))) return upTo(6);
    return upTo(4);   // \\?\C:\, \\?\Volume{...}\ .
}

// Empties the held folder and removes it; the chain holds it last.
int SweepFolder(const WideString& strFolder, CHeldChain& chain) {
    int nDeleted = 0, nEntries = 0;
    // "." and ".." and subfolders are handed over too; the file deletion
    // refuses folders, so they stay. A file link goes as a link.
    const BOOL bListed = ForEachFolderEntry(strFolder, [&](const WCHAR* pszName) {
        ++nEntries;
        if (DeleteFileW((strFolder + CA_W("\\") + pszName).c_str())) ++nDeleted;
    });
    if (!bListed) {
        TraceResult(0, GetLastError(), "list folder \"%s\"", NarrowForTrace(strFolder).c_str());
        return 0;
    }
    Trace("folder \"%s\": %d of its %d entries deleted (\".\" and \"..\" among them)",
          NarrowForTrace(strFolder).c_str(), nDeleted, nEntries);
    // Its own handle, without delete sharing, would keep the folder from
    // being removed: it goes first, its parents stay held. Whatever might
    // be put at its name meanwhile, RemoveDirectoryW removes that entry
    // itself (a link as a link, a folder only when empty).
    chain.ReleaseLast();
    return RemovalOutcome(RemoveDirectoryW(strFolder.c_str()), "remove folder", strFolder);
}

}  // namespace

BOOL IsRootPath(LPCWSTR pszFullPath) {
    if (!pszFullPath || !*pszFullPath) return TRUE;
    // The system knows every spelling of a volume ("C:\", "\\?\C:\",
    // "\\.\C:\", "\\?\Volume{...}\", "\\?\GLOBALROOT\Device\...\", a share,
    // a folder a volume is mounted in) and answers in the path's own
    // spelling, always with the closing backslash; the path gets one too.
    WideString strPath = pszFullPath;
    if (strPath.back() != WCHAR('\\')) strPath += WCHAR('\\');

    std::vector<WCHAR> volume(std::max<size_t>(strPath.size() + 1, MAX_PATH + 1));
    if (!GetVolumePathNameW(pszFullPath, volume.data(), static_cast<DWORD>(volume.size()))) return TRUE;
    return WideEqualNoCase(volume.data(), strPath) ? TRUE : FALSE;
}

BOOL IsFullyQualifiedPath(LPCWSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    if (IsSeparator(pszPath[0]) && IsSeparator(pszPath[1])) return TRUE;   // a share or a device path
    const WCHAR c = pszPath[0];
    return ((c >= WCHAR('A') && c <= WCHAR('Z')) || (c >= WCHAR('a') && c <= WCHAR('z'))) && pszPath[1] == WCHAR(':') &&
           IsSeparator(pszPath[2]);
}

namespace {

// Runs the sweep; the exit code, which the entry traces.
int SweepPath(const char* pszPath) {
    if (!*pszPath) {
        Trace("no path given: nothing done");
        return 0;
    }
    // The one conversion: a path that is not exactly text of the code page
    // names nothing this tool can be sure of.
    WideString strPath;
    if (!WidenStrict(pszPath, strPath)) {
        const DWORD dwError = GetLastError();
        TraceResult(0, dwError, "\"%s\" is no text of code page %u: nothing done", pszPath, GetACP());
        return 0;
    }
    // The installer always names a full path. A relative one would be taken
    // from the current folder, which for a custom action is the system
    // folder: nothing is removed then.
    if (!IsFullyQualifiedPath(strPath.c_str())) {
        Trace("\"%s\" is no full path: nothing done", pszPath);
        return 0;
    }

    WCHAR szFull[MAX_PATH];
    const DWORD cchFull = GetFullPathNameW(strPath.c_str(), MAX_PATH, szFull, nullptr);
    if (cchFull == 0 || cchFull >= MAX_PATH) {
        TraceResult(static_cast<long>(cchFull), cchFull == 0 ? GetLastError() : 0,
                    "full path of \"%s\": none in %d characters, nothing done", pszPath, MAX_PATH);
        return 0;
    }
    const WideString strFull(szFull, cchFull);

    // The chain starts at the volume's top, which the system must agree
    // is one; the top itself is never this tool's to remove or empty.
    const size_t cchTop = VolumeTopLength(strFull);
    if (cchTop == 0 || cchTop >= strFull.size() || !IsRootPath(strFull.substr(0, cchTop).c_str())) {
        Trace("\"%s\": no volume's top the system agrees on below which it lies: nothing done",
              NarrowForTrace(strFull).c_str());
        return 0;
    }

    // Every folder above the path, from the top down, held before the path
    // itself is looked at. The closing separators go one character at a
    // time: in UTF-16 no separator is part of another character, as the
    // trail byte 0x5C of a double-byte one is in code page 932.
    CHeldChain chain;
    WideString strLeaf = strFull;
    while (!strLeaf.empty() && IsSeparator(strLeaf.back())) strLeaf.pop_back();
    for (size_t i = cchTop - 1; i < strLeaf.size(); ++i) {
        if (!IsSeparator(strLeaf[i])) continue;
        const WideString strFolder = strLeaf.substr(0, i == cchTop - 1 ? cchTop : i);
        switch (chain.Hold(strFolder)) {
            case HoldResult::Held: break;
            case HoldResult::Gone:
            case HoldResult::NotFolder: return 1;   // then the path names nothing
            case HoldResult::Refused: return 0;
        }
    }

    const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD dwError = GetLastError();
        TraceResult(IsGone(dwError) ? 1 : 0, dwError, "attributes of \"%s\"", pszPath);
        return IsGone(dwError) ? 1 : 0;
    }
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLink(strPath, dwAttributes);
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteOneFile(strPath);

    // Emptying the top folder of a volume or share is never this tool's job
    // (a folder a volume is mounted in is a link, removed above as one).
    if (IsRootPath(strFull.c_str())) {
        Trace("\"%s\" is the top of a volume: nothing done", NarrowForTrace(strFull).c_str());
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
    return TraceExit(SweepPath(ArgumentOrEmpty(argc, argv, 1)));
}
