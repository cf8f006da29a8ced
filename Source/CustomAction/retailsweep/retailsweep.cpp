// retailsweep service category
//
// Below HKLM\SOFTWARE\OLEforRetail\ServiceOPOS\<category> (32-bit view),
// deletes every device key whose default value names the service, then the
// category's values that refer to a deleted key by name. Always exits 0:
// the uninstall goes on whatever is left behind.
#include "retailsweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "CRegistry.h"

int RunRetailSweep(int argc, char** argv) {
    if (argc != 3 || !argv || !argv[1] || !argv[2]) return 0;
    const char* pszService = argv[1];
    const char* pszCategory = argv[2];

    CRegistry registry;
    if (!registry.OpenCategory(pszCategory)) return 0;

    DWORD nKeys = 0;
    if (!registry.FindKeysForService(pszService, nKeys, nullptr) || nKeys == 0) return 0;
    std::vector<std::string> keys(nKeys);
    DWORD nFound = nKeys;
    if (!registry.FindKeysForService(pszService, nFound, &keys)) return 0;
    // Keep only the names this pass stored: an empty entry left over would
    // name the category key itself to the deletion below.
    keys.resize(std::min(nFound, nKeys));

    DWORD nValues = 0;
    (void)registry.FindValuesForKeys(static_cast<DWORD>(keys.size()), keys, nValues, nullptr);
    std::vector<std::string> values;
    if (nValues != 0) {
        values.resize(nValues);
        DWORD nStored = nValues;
        if (registry.FindValuesForKeys(static_cast<DWORD>(keys.size()), keys, nStored, &values))
            values.resize(std::min(nStored, nValues));
        else
            values.clear();
    }

    // A key that cannot go leaves the rest, and every value that may still
    // refer to it, in place.
    for (const auto& strKey : keys)
        if (RegDeleteKeyExA(registry.GetKey(), strKey.c_str(), KEY_WOW64_32KEY, 0) != ERROR_SUCCESS) return 0;
    for (const auto& strValue : values)
        if (RegDeleteValueA(registry.GetKey(), strValue.c_str()) != ERROR_SUCCESS) break;
    return 0;
}
