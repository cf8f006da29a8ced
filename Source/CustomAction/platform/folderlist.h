// The one way the programs list a folder they delete in: in UTF-16, each
// entry's name exactly as the file system keeps it.
//
// A narrow listing (FindFirstFileA) converts every name to the ANSI code
// page with the system's best fit: a file that a standard user names
// "..\..\x" with U+FF3C (the full-width backslash) in place of each
// backslash is listed as "..\..\x", and that name, put after the folder,
// names a file two folders up. A UTF-16 name holds no separator, so the
// folder, a backslash and the name always name the entry listed.
#pragma once

#include "platform/platform.h"
#include "platform/unique_handle.h"
#include "platform/widestring.h"

// Calls fn(const WCHAR* pszName) for every entry directly inside the
// folder ("." and ".." among them), in the order the system lists them,
// while the search is open; the search is closed when it returns. FALSE,
// with the search's error, when the folder cannot be listed (a missing
// folder, a file, a refusal).
template <typename Fn>
BOOL ForEachFolderEntry(const WideString& strFolder, Fn&& fn) {
    WIN32_FIND_DATAW fd;
    CUniqueFind hFind(FindFirstFileW((strFolder + CA_W("\\*")).c_str(), &fd));
    if (!hFind) return FALSE;
    do {
        fd.cFileName[MAX_PATH - 1] = 0;
        fn(static_cast<const WCHAR*>(fd.cFileName));
    } while (FindNextFileW(hFind.Get(), &fd) == TRUE);
    return TRUE;
}
