// Path splitting and judging; see paths.h.
#include "platform/paths.h"

#include "platform/mbstring.h"

namespace {

const char* Text(const char* p) { return p ? p : ""; }

bool HasColon(const char* pszPath) {
    for (const char* p = Text(pszPath); *p; p += MbCharLength(p))
        if (MbCharLength(p) == 1 && *p == ':') return true;
    return false;
}

}  // namespace

bool IsPathSeparator(const char* p) { return MbCharLength(p) == 1 && (*p == '\\' || *p == '/'); }

bool EndsWithBackslash(const char* pszPath) {
    bool bBackslash = false;
    for (const char* p = Text(pszPath); *p; p += MbCharLength(p)) bBackslash = MbCharLength(p) == 1 && *p == '\\';
    return bBackslash;
}

std::vector<std::string> SplitPath(const char* pszPath) {
    std::vector<std::string> components(1);
    for (const char* p = Text(pszPath); *p;) {
        const size_t n = MbCharLength(p);
        if (IsPathSeparator(p))
            components.emplace_back();
        else
            components.back().append(p, n);
        p += n;
    }
    return components;
}

std::string LastPathComponent(const char* pszPath) { return SplitPath(pszPath).back(); }

bool IsDotsOnly(const std::string& strComponent) {
    if (strComponent.empty()) return false;
    for (char c : strComponent)
        if (c != '.' && c != ' ') return false;
    return true;
}

bool IsFolderBelow(const char* pszFolder) {
    const char* psz = Text(pszFolder);
    if (!*psz || IsPathSeparator(psz) || HasColon(psz)) return false;
    for (const auto& c : SplitPath(psz))
        if (IsDotsOnly(c)) return false;
    return true;
}

bool IsPlainFileName(const char* pszName) {
    if (HasColon(pszName)) return false;
    const std::vector<std::string> components = SplitPath(pszName);
    return components.size() == 1 && !components[0].empty() && !IsDotsOnly(components[0]);
}
