// The installer query library. UTF-16 throughout, fixed 260-character
// buffers, no state between calls; it only reads and sets one property.
#include "lookupqueue.h"

#include <algorithm>

#include "platform/unique_handle.h"

namespace {

constexpr DWORD kBufferChars = 260;
const WCHAR kConnectionsKey[] = CA_W("Software\\Orvanta\\Lumacrest\\PrinterConnections");
const WCHAR kCompanionKey[] = CA_W("Software\\Orvanta\\Tessaline");

const WCHAR* const kFamilyDrivers[] = {
    CA_W("Kestra QLX420 Cutter (QLX424)"),
    CA_W("Kestra QLX420 TearBar (QLX421)"),
};
const WCHAR* const kFamilyModels[] = {CA_W("QLX424"), CA_W("QLX421")};
const WCHAR* const kProductDrivers[] = {
    CA_W("Kestra QLX200 Cutter (QLX243)"), CA_W("Kestra QLX200 Tear Bar (QLX213)"),
    CA_W("Kestra QLX243MX Cutter"),        CA_W("Kestra QLX213MX Tear Bar"),
    CA_W("Kestra QLX243NET Cutter"),       CA_W("Kestra QLX213NET Tear Bar"),
    CA_W("Kestra QLX243VW Cutter"),        CA_W("Kestra QLX243VNET Cutter"),
    CA_W("Kestra QLX243VBT Cutter"),
};

WCHAR FoldAscii(WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + ('a' - 'A')) : c; }

size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Whole-string equality with only A..Z folded.
bool EqualFoldAscii(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (!*a) return true;
    }
}

// The value begins with the prefix (A..Z folded); a shorter value never does.
bool StartsWithFoldAscii(const WCHAR* value, const WCHAR* prefix) {
    for (; *prefix; ++value, ++prefix)
        if (!*value || FoldAscii(*value) != FoldAscii(*prefix)) return false;
    return true;
}

// "%s\%s" into a buffer of `capacity` characters; false when it would not fit.
bool JoinPath(WCHAR* out, size_t capacity, const WCHAR* base, const WCHAR* name) {
    const size_t nBase = Length(base), nName = Length(name);
    if (nBase + 1 + nName + 1 > capacity) return false;
    std::copy(base, base + nBase, out);
    out[nBase] = '\\';
    std::copy(name, name + nName + 1, out + nBase + 1);
    return true;
}

}  // namespace

extern "C" int WINAPI LookupQueueDriverName(LPCWSTR pszDriverName) {
    const WCHAR* wanted = pszDriverName ? pszDriverName : CA_W("");
    DWORD cbNeeded = 0, cReturned = 0;
    (void)EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
    if (cbNeeded == 0) return 0;
    CHeapBuffer buffer(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded + 8));
    if (!buffer) return 0;
    cReturned = 0;
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, static_cast<LPBYTE>(buffer.Get()), cbNeeded, &cbNeeded,
                       &cReturned))
        cReturned = 0;   // a failed call has laid out no records to walk
    // Never walk more records than the buffer can hold.
    cReturned = std::min<DWORD>(cReturned, cbNeeded / sizeof(PRINTER_INFO_2W));
    const auto* info = static_cast<const PRINTER_INFO_2W*>(buffer.Get());
    for (DWORD i = 0; i < cReturned; ++i) {
        const WCHAR* driver = info[i].pDriverName ? info[i].pDriverName : CA_W("");
        if (EqualFoldAscii(driver, wanted)) return 1;
    }
    return 0;
}

extern "C" int WINAPI QueryConectionInfo(LPCWSTR pszModel) {
    const WCHAR* wanted = pszModel ? pszModel : CA_W("");
    CUniqueKey base;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_READ, base.Put()) != ERROR_SUCCESS) return 0;
    for (DWORD index = 0;; ++index) {
        WCHAR name[kBufferChars] = {};
        DWORD cchName = kBufferChars;
        if (RegEnumKeyExW(base.Get(), index, name, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        WCHAR path[kBufferChars] = {};
        if (!JoinPath(path, kBufferChars, kConnectionsKey, name)) continue;   // too long to name: skipped
        CUniqueKey sub;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, sub.Put()) != ERROR_SUCCESS) continue;
        // One character more than the 520 bytes offered, so that a value
        // stored without its terminating zero still ends inside the buffer.
        WCHAR model[kBufferChars + 1] = {};
        DWORD cbModel = kBufferChars * sizeof(WCHAR);
        if (RegQueryValueExW(sub.Get(), CA_W("PrinterModel"), nullptr, nullptr, reinterpret_cast<LPBYTE>(model),
                             &cbModel) != ERROR_SUCCESS)
            continue;
        model[std::min<DWORD>(cbModel / sizeof(WCHAR), kBufferChars)] = 0;
        if (EqualFoldAscii(model, wanted)) return 1;
    }
    return 0;
}

extern "C" int WINAPI IsInstalledVelmoreTLX(void) {
    CUniqueKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCompanionKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS ? 1 : 0;
}

extern "C" UINT WINAPI CheckPD(MSIHANDLE hInstall) {
    WCHAR name[kBufferChars] = {};
    DWORD cchName = kBufferChars;
    (void)MsiGetPropertyW(hInstall, CA_W("PD_NAME"), name, &cchName);
    name[kBufferChars - 1] = 0;

    bool found = false;
    if (StartsWithFoldAscii(name, CA_W("QLX420"))) {
        for (const WCHAR* driver : kFamilyDrivers)
            if (!found) found = LookupQueueDriverName(driver) == 1;
        for (const WCHAR* model : kFamilyModels)
            if (!found) found = QueryConectionInfo(model) == 1;
    } else if (StartsWithFoldAscii(name, CA_W("velmoreTLX"))) {
        for (const WCHAR* driver : kProductDrivers)
            if (!found) found = LookupQueueDriverName(driver) == 1;
        if (!found) found = IsInstalledVelmoreTLX() == 1;
    }
    (void)MsiSetPropertyW(hInstall, CA_W("PDACCEPTED"), found ? CA_W("0") : CA_W("1"));
    return ERROR_SUCCESS;
}
