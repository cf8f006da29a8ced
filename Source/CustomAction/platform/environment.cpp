// Environment values; see environment.h.
#include "platform/environment.h"

bool ReadEnvironmentValue(LPCSTR pszName, std::string& strValue) {
    strValue.clear();
    const DWORD cchNeeded = GetEnvironmentVariableA(pszName, nullptr, 0);
    if (cchNeeded == 0) return false;
    std::string strBuffer(cchNeeded, '\0');
    const DWORD cchValue = GetEnvironmentVariableA(pszName, &strBuffer[0], cchNeeded);
    // The variable may have changed between the two calls; then it is not read.
    if (cchValue == 0 || cchValue >= cchNeeded) return false;
    strBuffer.resize(cchValue);
    strValue.swap(strBuffer);
    return true;
}
