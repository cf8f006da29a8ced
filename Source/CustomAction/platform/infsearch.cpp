// The INF search shared by the removal and the upgrade of the driver.
#include "platform/infsearch.h"

#include <cstring>
#include <vector>

#include "platform/unique_handle.h"

namespace {

// Compared a block at a time; a file is never read byte by byte.
constexpr DWORD kBlock = 16384;

// Shared for reading and writing, as the C runtime's binary read opens a
// file: a copy that another process holds open for writing (the store's
// own tools, a scanner) must still be compared, or the package would go
// unfound without a sign.
HANDLE OpenForReading(LPCSTR pszPath) {
    return CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Fills pBuffer up to cbBuffer unless the file ends first; FALSE when a read fails.
BOOL ReadBlock(HANDLE hFile, BYTE* pBuffer, DWORD cbBuffer, DWORD& cbRead) {
    cbRead = 0;
    while (cbRead < cbBuffer) {
        DWORD cbNow = 0;
        if (!ReadFile(hFile, pBuffer + cbRead, cbBuffer - cbRead, &cbNow, nullptr)) return FALSE;
        if (cbNow == 0) break;
        cbRead += cbNow;
    }
    return TRUE;
}

BOOL SameBytes(HANDLE hFirst, HANDLE hSecond) {
    std::vector<BYTE> first(kBlock), second(kBlock);
    for (;;) {
        DWORD cbFirst = 0, cbSecond = 0;
        if (!ReadBlock(hFirst, first.data(), kBlock, cbFirst)) return FALSE;
        if (!ReadBlock(hSecond, second.data(), kBlock, cbSecond)) return FALSE;
        if (cbFirst != cbSecond) return FALSE;   // one ends before the other
        if (cbFirst == 0) return TRUE;           // both end here
        if (std::memcmp(first.data(), second.data(), cbFirst) != 0) return FALSE;
    }
}

// The size of a file by its attributes, without opening it.
BOOL SizeOf(LPCSTR pszPath, ULONGLONG& ullSize) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &info)) return FALSE;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FALSE;
    ullSize = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return TRUE;
}

}  // namespace

BOOL FilesHaveSameBytes(LPCSTR pszFirst, LPCSTR pszSecond) {
    CUniqueFile hFirst(OpenForReading(pszFirst));
    if (!hFirst) return FALSE;
    CUniqueFile hSecond(OpenForReading(pszSecond));
    if (!hSecond) return FALSE;
    return SameBytes(hFirst.Get(), hSecond.Get());
}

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
    const BOOL bSizeKnown = pszPackageInf && SizeOf(pszPackageInf, ullPackageSize);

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
