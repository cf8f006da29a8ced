// Byte comparison of files; see filecompare.h.
#include "platform/filecompare.h"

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

}  // namespace

BOOL FileSizeOf(LPCSTR pszPath, ULONGLONG& ullSize) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &info)) return FALSE;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FALSE;
    ullSize = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return TRUE;
}

BOOL ReadFileBytes(LPCSTR pszPath, ULONGLONG cbExpected, std::vector<BYTE>& bytes) {
    bytes.clear();
    if (cbExpected > 0xFFFFFFFFull - kBlock) return FALSE;
    CUniqueFile hFile(OpenForReading(pszPath));
    if (!hFile) return FALSE;
    // Room for a block more than expected: the read after the last byte
    // must find the end, and a file that has grown finds bytes there.
    const DWORD cbWanted = static_cast<DWORD>(cbExpected) + kBlock;
    bytes.resize(cbWanted);
    DWORD cbRead = 0;
    if (!ReadBlock(hFile.Get(), bytes.data(), cbWanted, cbRead) || cbRead != cbExpected) {
        bytes.clear();
        return FALSE;
    }
    bytes.resize(cbRead);
    return TRUE;
}

BOOL FileHasBytes(LPCSTR pszPath, const std::vector<BYTE>& bytes, std::vector<BYTE>& scratch) {
    if (!ReadFileBytes(pszPath, bytes.size(), scratch)) return FALSE;
    return scratch == bytes;
}

BOOL FilesHaveSameBytes(LPCSTR pszFirst, LPCSTR pszSecond) {
    CUniqueFile hFirst(OpenForReading(pszFirst));
    if (!hFirst) return FALSE;
    CUniqueFile hSecond(OpenForReading(pszSecond));
    if (!hSecond) return FALSE;
    return SameBytes(hFirst.Get(), hSecond.Get());
}

