// UTF-16 text; see widestring.h.
#include "platform/widestring.h"

#include <climits>
#include <cstring>

bool WidenStrict(const char* psz, WideString& strWide) {
    strWide.clear();
    const size_t cbText = psz ? std::strlen(psz) : 0;
    if (cbText == 0) return true;
    if (cbText > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int cb = static_cast<int>(cbText);
    const int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, cb, nullptr, 0);
    if (cch <= 0) return false;
    WideString strBuffer(static_cast<size_t>(cch), 0);
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, cb, &strBuffer[0], cch) != cch) return false;
    strWide.swap(strBuffer);
    return true;
}

std::string NarrowForTrace(const WideString& strWide) {
    if (strWide.empty() || strWide.size() > static_cast<size_t>(INT_MAX)) return std::string();
    const DWORD dwSaved = GetLastError();
    const int cch = static_cast<int>(strWide.size());
    std::string strNarrow;
    const int cb = WideCharToMultiByte(CP_ACP, 0, strWide.data(), cch, nullptr, 0, nullptr, nullptr);
    if (cb > 0) {
        strNarrow.assign(static_cast<size_t>(cb), '\0');
        if (WideCharToMultiByte(CP_ACP, 0, strWide.data(), cch, &strNarrow[0], cb, nullptr, nullptr) != cb)
            strNarrow.clear();
    }
    SetLastError(dwSaved);
    return strNarrow;
}

namespace {

// A count CompareStringOrdinal takes; no name comes near INT_MAX.
int Length(const WideString& s) {
    return s.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(s.size());
}

}  // namespace

bool WideEqualNoCase(const WideString& a, const WideString& b) {
    return a.size() == b.size() && CompareStringOrdinal(a.data(), Length(a), b.data(), Length(b), TRUE) == CSTR_EQUAL;
}

bool WideStartsWithNoCase(const WideString& strValue, const WideString& strPrefix) {
    if (strValue.size() < strPrefix.size()) return false;
    return CompareStringOrdinal(strValue.data(), Length(strPrefix), strPrefix.data(), Length(strPrefix), TRUE) ==
           CSTR_EQUAL;
}
