// CRegistry: one OPOS device category key of the 32-bit registry view, and
// the searches over it that find a service's device keys and the category
// values that refer to them.
#pragma once

#include <string>
#include <vector>

#include "platform/unique_handle.h"

// Key paths of every category lie below this prefix (HKLM, 32-bit view).
extern const char kOposServicePrefix[];

// Opens with KEY_ALL_ACCESS in the 32-bit view: OPOS registers itself there.
constexpr REGSAM kOposAccess = KEY_ALL_ACCESS | KEY_WOW64_32KEY;

class CRegistry {
public:
    CRegistry() = default;
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Opens SOFTWARE\OLEforRetail\ServiceOPOS\<category> and records its
    // counts; an empty name is refused.
    BOOL OpenCategory(const char* pszCategory);

    // Device keys whose default value names the service (letter case aside).
    // nCount: in, the capacity of *pKeys (0 without a list); out, how many
    // keys matched, which may exceed the capacity. Left alone on failure.
    BOOL FindKeysForService(const char* pszService, DWORD& nCount, std::vector<std::string>* pKeys);

    // Category values whose data is exactly one of the first nKeys names.
    // nCount is in and out as above.
    BOOL FindValuesForKeys(DWORD nKeys, const std::vector<std::string>& keys, DWORD& nCount,
                           std::vector<std::string>* pValues);

    HKEY GetKey() const { return m_hKey.Get(); }
    // The status of the last registry call that failed; ERROR_SUCCESS while
    // none has.
    LONG GetLastStatus() const { return m_lLastStatus; }

private:
    // Passes rc through, keeping it when it is a failure.
    LONG Note(LONG rc) {
        if (rc != ERROR_SUCCESS) m_lLastStatus = rc;
        return rc;
    }

    // One value of the category key at `index`, read in full even when it
    // grew after the counts were taken. ERROR_MORE_DATA only if it would not
    // fit the largest buffers the registry allows.
    LONG ReadValueAt(DWORD index, std::vector<char>& name, std::vector<char>& data, DWORD& cbData) const;

    CUniqueKey m_hKey;
    DWORD m_nSubKeys = 0;
    DWORD m_nMaxSubKeyLen = 0;
    DWORD m_nValues = 0;
    DWORD m_nMaxValueNameLen = 0;
    DWORD m_nMaxValueLen = 0;
    std::string m_strCategory;
    LONG m_lLastStatus = ERROR_SUCCESS;
};
