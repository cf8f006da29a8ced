// ANSI multibyte string operations; see mbstring.h.
#include "platform/mbstring.h"

#include <cstring>

#include "platform/platform.h"

size_t MbCharLength(const char* p) {
    if (!p || !*p) return 0;
    return (IsDBCSLeadByte(static_cast<BYTE>(p[0])) && p[1]) ? 2 : 1;
}

void MbLower(std::string& s) {
    if (!s.empty()) (void)CharLowerBuffA(&s[0], static_cast<DWORD>(s.size()));
}

std::string MbToLower(const char* s) {
    std::string out = s ? s : "";
    MbLower(out);
    return out;
}

// Equal bytes are equal characters: both strings split into characters
// the same way wherever their bytes agree.
bool MbEqual(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

bool MbEqualNoCase(const char* a, const char* b) { return MbToLower(a) == MbToLower(b); }

namespace {

char LowerSingleByte(char c) {
    (void)CharLowerBuffA(&c, 1);
    return c;
}

}  // namespace

bool MbEqualNoCaseDoubleByteExact(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool bDoubleA = IsDBCSLeadByte(static_cast<BYTE>(a[i])) && i + 1 < a.size();
        const bool bDoubleB = IsDBCSLeadByte(static_cast<BYTE>(b[j])) && j + 1 < b.size();
        if (bDoubleA != bDoubleB) return false;
        if (bDoubleA) {
            if (a[i] != b[j] || a[i + 1] != b[j + 1]) return false;
            i += 2;
            j += 2;
            continue;
        }
        // A lead byte cut off at the end has no character to fold into.
        const bool bFold = !IsDBCSLeadByte(static_cast<BYTE>(a[i])) && !IsDBCSLeadByte(static_cast<BYTE>(b[j]));
        if (bFold ? LowerSingleByte(a[i]) != LowerSingleByte(b[j]) : a[i] != b[j]) return false;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}

bool MbStartsWithNoCase(const char* value, const char* prefix) {
    const std::string v = MbToLower(value), p = MbToLower(prefix);
    if (v.size() < p.size() || v.compare(0, p.size(), p) != 0) return false;
    size_t pos = 0;
    while (pos < p.size()) pos += MbCharLength(v.c_str() + pos);
    return pos == p.size();
}
