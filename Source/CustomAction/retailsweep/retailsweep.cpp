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
#include "platform/trace.h"

namespace {

// A search's outcome: how many it found, or the registry's failure.
void TraceFound(BOOL bFound, const CRegistry& registry, const char* pszWhat, DWORD nFound) {
    const LONG rc = bFound ? ERROR_SUCCESS : registry.GetLastStatus();
    TraceResult(bFound, static_cast<DWORD>(rc), "%s: %u", pszWhat, static_cast<unsigned>(bFound ? nFound : 0));
}

}  // namespace

int RunRetailSweep(int argc, char** argv) {
    TraceStart("retailsweep", argc, argv);
    if (argc != 3 || !argv || !argv[1] || !argv[2]) {
        Trace("wants 2 arguments (service, category), got %d: nothing done", argc - 1);
        return TraceExit(0);
    }
    const char* pszService = argv[1];
    const char* pszCategory = argv[2];

    CRegistry registry;
    const BOOL bOpened = registry.OpenCategory(pszCategory);
    TraceResult(bOpened, static_cast<DWORD>(registry.GetLastStatus()), "open category key HKLM\\%s%s (32-bit view)",
                kOposServicePrefix, pszCategory);
    if (!bOpened) return TraceExit(0);

    DWORD nKeys = 0;
    const BOOL bCounted = registry.FindKeysForService(pszService, nKeys, nullptr);
    TraceFound(bCounted, registry, "device keys that name the service", nKeys);
    if (!bCounted || nKeys == 0) return TraceExit(0);
    std::vector<std::string> keys(nKeys);
    DWORD nFound = nKeys;
    if (!registry.FindKeysForService(pszService, nFound, &keys)) {
        TraceFound(FALSE, registry, "device keys, read again", 0);
        return TraceExit(0);
    }
    // Keep only the names this pass stored: an empty entry left over would
    // name the category key itself to the deletion below.
    keys.resize(std::min(nFound, nKeys));

    DWORD nValues = 0;
    const BOOL bValuesCounted =
        registry.FindValuesForKeys(static_cast<DWORD>(keys.size()), keys, nValues, nullptr);
    TraceFound(bValuesCounted, registry, "category values that refer to them", nValues);
    std::vector<std::string> values;
    if (nValues != 0) {
        values.resize(nValues);
        DWORD nStored = nValues;
        if (registry.FindValuesForKeys(static_cast<DWORD>(keys.size()), keys, nStored, &values)) {
            values.resize(std::min(nStored, nValues));
        } else {
            TraceFound(FALSE, registry, "category values, read again", 0);
            values.clear();
        }
    }

    // A key that cannot go leaves the rest, and every value that may still
    // refer to it, in place.
    for (const auto& strKey : keys) {
        const LONG rc = RegDeleteKeyExA(registry.GetKey(), strKey.c_str(), KEY_WOW64_32KEY, 0);
        TraceStatus(rc, "delete device key \"%s\"", strKey.c_str());
        if (rc != ERROR_SUCCESS) return TraceExit(0);
    }
    for (const auto& strValue : values) {
        const LONG rc = RegDeleteValueA(registry.GetKey(), strValue.c_str());
        TraceStatus(rc, "delete category value \"%s\"", strValue.c_str());
        if (rc != ERROR_SUCCESS) break;
    }
    return TraceExit(0);
}
