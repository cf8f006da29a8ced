// CRegistry: the category key of one OPOS device class, opened in the
// 32-bit view where OPOS keeps its registrations, and the two searches the
// cleanup needs. Enumerations run over the counts taken when the key was
// opened; everything read is bounded by the buffer it was read into.
#include "CRegistry.h"

#include <algorithm>

#include "platform/mbstring.h"

const char kOposServicePrefix[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

namespace {

// A value name holds at most 16383 characters, two bytes each at most in a
// double-byte code page, plus the terminating zero.
constexpr size_t kMaxValueNameBytes = 2 * 16383 + 1;

// A value that keeps growing while it is read is given up after this many reads.
constexpr int kReadAttempts = 4;

// Buffers sized "twice the reported figure plus one", as the counts are in
// characters while a double-byte name takes up to two bytes a character.
DWORD DoubledPlusOne(DWORD n) { return n > (0xFFFFFFFEu / 2) ? 0 : 2 * n + 1; }

// The zero-terminated string at the start of `cb` bytes, never reaching past them.
std::string_view BoundedString(const char* p, size_t cb) {
    size_t n = 0;
    while (n < cb && p[n] != '\0') ++n;
    return std::string_view(p, n);
}

}  // namespace

CRegistry::~CRegistry() = default;

BOOL CRegistry::OpenCategory(const char* pszCategory) {
    if (!pszCategory || !*pszCategory) return FALSE;
    m_strCategory = pszCategory;
    const std::string strPath = std::string(kOposServicePrefix) + m_strCategory;
    if (Note(RegOpenKeyExA(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, kOposAccess, m_hKey.Put())) != ERROR_SUCCESS)
        return FALSE;
    if (Note(RegQueryInfoKeyA(m_hKey.Get(), nullptr, nullptr, nullptr, &m_nSubKeys, &m_nMaxSubKeyLen, nullptr,
                              &m_nValues, &m_nMaxValueNameLen, &m_nMaxValueLen, nullptr, nullptr)) != ERROR_SUCCESS) {
        // Nothing is enumerated over figures a failed call may have half written.
        m_nSubKeys = m_nMaxSubKeyLen = m_nValues = m_nMaxValueNameLen = m_nMaxValueLen = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL CRegistry::FindKeysForService(const char* pszService, DWORD& nCount, std::vector<std::string>* pKeys) {
    if (!pszService || !*pszService || !m_hKey) return FALSE;
    const DWORD nCapacity = pKeys ? static_cast<DWORD>(std::min<size_t>(nCount, pKeys->size())) : 0;
    const DWORD cchName = DoubledPlusOne(m_nMaxSubKeyLen);
    if (cchName == 0) return FALSE;
    std::vector<char> name(cchName);
    DWORD nFound = 0;
    for (DWORD i = 0; i < m_nSubKeys; ++i) {
        DWORD cch = cchName;
        if (Note(RegEnumKeyExA(m_hKey.Get(), i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr)) !=
            ERROR_SUCCESS)
            return FALSE;
        const std::string strKeyName(BoundedString(name.data(), name.size()));
        const std::string strPath = std::string(kOposServicePrefix) + m_strCategory + "\\" + strKeyName;

        CUniqueKey device;
        if (Note(RegOpenKeyExA(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, kOposAccess, device.Put())) != ERROR_SUCCESS)
            return FALSE;
        DWORD cbMaxData = 0;
        if (Note(RegQueryInfoKeyA(device.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &cbMaxData, nullptr, nullptr)) != ERROR_SUCCESS)
            return FALSE;
        const DWORD cbBuffer = DoubledPlusOne(cbMaxData);
        if (cbBuffer == 0) return FALSE;
        std::vector<char> data(cbBuffer);
        DWORD cb = cbBuffer;
        const LONG rc = RegQueryValueExA(device.Get(), "", nullptr, nullptr, reinterpret_cast<LPBYTE>(data.data()), &cb);
        std::string_view value;   // a key without a default value names no service
        if (rc == ERROR_SUCCESS)
            value = BoundedString(data.data(), std::min<size_t>(cb, data.size()));
        else if (rc != ERROR_FILE_NOT_FOUND) {
            (void)Note(rc);
            return FALSE;
        }

        if (MbEqualNoCaseDoubleByteExact(value, pszService)) {
            if (nFound < nCapacity) (*pKeys)[nFound] = strKeyName;
            ++nFound;
        }
    }
    nCount = nFound;
    return TRUE;
}

LONG CRegistry::ReadValueAt(DWORD index, std::vector<char>& name, std::vector<char>& data, DWORD& cbData) const {
    LONG rc = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kReadAttempts && rc == ERROR_MORE_DATA; ++attempt) {
        if (attempt > 0) {
            // The value grew after the counts were taken. Which buffer was
            // short is not said, and a short name buffer holds no usable
            // name: read again with room for the longest name and the data
            // size just reported.
            if (name.size() < kMaxValueNameBytes) name.resize(kMaxValueNameBytes);
            if (cbData > data.size() && cbData < 0xFFFFFFFFu) data.resize(static_cast<size_t>(cbData) + 1);
        }
        DWORD cchName = static_cast<DWORD>(name.size());
        cbData = static_cast<DWORD>(data.size());
        rc = RegEnumValueA(m_hKey.Get(), index, name.data(), &cchName, nullptr, nullptr,
                           reinterpret_cast<LPBYTE>(data.data()), &cbData);
    }
    if (rc == ERROR_SUCCESS) cbData = static_cast<DWORD>(std::min<size_t>(cbData, data.size()));
    return rc;
}

BOOL CRegistry::FindValuesForKeys(DWORD nKeys, const std::vector<std::string>& keys, DWORD& nCount,
                                  std::vector<std::string>* pValues) {
    if (!m_hKey) return FALSE;
    const DWORD nCapacity = pValues ? static_cast<DWORD>(std::min<size_t>(nCount, pValues->size())) : 0;
    const size_t nNames = std::min<size_t>(nKeys, keys.size());
    const DWORD cchName = DoubledPlusOne(m_nMaxValueNameLen);
    const DWORD cbData = DoubledPlusOne(m_nMaxValueLen);
    if (cchName == 0 || cbData == 0) return FALSE;
    std::vector<char> name(cchName), data(cbData);
    DWORD nFound = 0;
    for (size_t k = 0; k < nNames; ++k) {
        for (DWORD i = 0; i < m_nValues; ++i) {
            DWORD cb = 0;
            const LONG rc = ReadValueAt(i, name, data, cb);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            // Too large to read whole: it cannot be shown to refer to the key, so it stays.
            if (rc == ERROR_MORE_DATA) continue;
            if (Note(rc) != ERROR_SUCCESS) return FALSE;
            if (BoundedString(data.data(), cb) != keys[k]) continue;
            if (nFound < nCapacity) (*pValues)[nFound] = std::string(BoundedString(name.data(), name.size()));
            ++nFound;
        }
    }
    nCount = nFound;
    return TRUE;
}
