// The published-INF search shared by the removal and the upgrade of the
// driver; see PublishedInf.h.
#include "PublishedInf.h"

#include <vector>

#include "platform/filecompare.h"
#include "platform/unique_handle.h"

namespace {

// An INF is text of some kilobytes; one beyond this is not held in memory.
constexpr ULONGLONG kLargestHeldPackage = 4ull * 1024 * 1024;

}  // namespace

InfSearchResult FindPublishedInf(LPCSTR pszSystemRoot, LPCSTR pszPackageInf, std::string& strMatch) {
    strMatch.clear();
    const std::string strFolder = std::string(pszSystemRoot ? pszSystemRoot : "") + "\\inf\\";
    const std::string strPattern = strFolder + "oem*.inf";

    WIN32_FIND_DATAA fd;
    CUniqueFind hFind(FindFirstFileA(strPattern.c_str(), &fd));
    if (!hFind) return InfSearchResult::NoCandidates;

    // A candidate of another length cannot be equal; when the package's
    // length is unknown every candidate is compared in full instead.
    ULONGLONG ullPackageSize = 0;
    const BOOL bSizeKnown = pszPackageInf && FileSizeOf(pszPackageInf, ullPackageSize);
    // The package is read once, at the first candidate of its length, and
    // each candidate compared with those bytes: the store may publish
    // hundreds of INFs, and reading the package again for each one of its
    // length was the larger part of the search. A package too large to
    // hold is compared from the file each time, as is one whose length
    // is unknown. A package that cannot be read is no match for that
    // candidate, and is tried again at the next.
    const BOOL bHold = bSizeKnown && ullPackageSize <= kLargestHeldPackage;
    std::vector<BYTE> package, candidate;
    BOOL bHeld = FALSE;

    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const ULONGLONG ullSize = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        if (bSizeKnown && ullSize != ullPackageSize) continue;
        if (!pszPackageInf) continue;
        const std::string strCandidate = strFolder + fd.cFileName;
        BOOL bSame = FALSE;
        if (bHold) {
            if (!bHeld) bHeld = ReadFileBytes(pszPackageInf, ullPackageSize, package);
            bSame = bHeld && FileHasBytes(strCandidate.c_str(), package, candidate);
        } else {
            bSame = FilesHaveSameBytes(pszPackageInf, strCandidate.c_str());
        }
        if (bSame) {
            strMatch = strCandidate;
            return InfSearchResult::Match;
        }
    } while (FindNextFileA(hFind.Get(), &fd));
    return InfSearchResult::NoMatch;
}
