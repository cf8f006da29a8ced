// The published-INF search shared by the removal and the upgrade of the
// driver; see PublishedInf.h.
#include "PublishedInf.h"

#include "platform/filecompare.h"
#include "platform/unique_handle.h"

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

    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const ULONGLONG ullSize = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        if (bSizeKnown && ullSize != ullPackageSize) continue;
        const std::string strCandidate = strFolder + fd.cFileName;
        if (pszPackageInf && FilesHaveSameBytes(pszPackageInf, strCandidate.c_str())) {
            strMatch = strCandidate;
            return InfSearchResult::Match;
        }
    } while (FindNextFileA(hFind.Get(), &fd));
    return InfSearchResult::NoMatch;
}
