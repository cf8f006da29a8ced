// MultiByteToWideChar and WideCharToMultiByte: code pages 1252 and 932 from
// the machine's tables, and UTF-8.
#include <cstring>
#include <string>

#include "api.h"
#include "codepage.h"

namespace sim {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

// CP_ACP is the machine's ANSI code page; 0 for a code page it cannot convert.
UINT ResolveCodePage(UINT cp) {
    if (cp == CP_ACP) cp = Current().system.ansiCodePage;
    if (cp == CP_UTF8 || HasCodePageTable(cp)) return cp;
    return 0;
}

void AppendUnit(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// UTF-8 to UTF-16. Each ill-formed part (the longest start of a well-formed
// sequence, or one byte) becomes U+FFFD; `invalid` says whether there was one.
std::u16string DecodeUtf8(const BYTE* s, size_t n, bool& invalid) {
    std::u16string out;
    invalid = false;
    for (size_t i = 0; i < n;) {
        const BYTE b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        BYTE lo = 0x80, hi = 0xBF;   // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2; c = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;   // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3; c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        size_t j = i + 1;
        int k = 0;
        for (; k < extra && j < n; ++k, ++j) {
            const BYTE t = s[j];
            if (t < (k == 0 ? lo : 0x80) || t > (k == 0 ? hi : 0xBF)) break;
            c = (c << 6) | (t & 0x3F);
        }
        if (extra == 0 || k < extra) {
            out.push_back(kReplacement);
            invalid = true;
        } else {
            AppendUnit(out, c);
        }
        i = j;
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string EncodeUtf8(const char16_t* s, size_t n, bool& invalid) {
    std::string out;
    invalid = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
            invalid = true;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// How many of the first `room` bytes of a conversion's output hold whole
// characters: a short buffer gets those, never half a character.
size_t WholeCharacters(UINT cp, const std::string& out, size_t room) {
    size_t i = 0;
    while (i < out.size()) {
        const BYTE b = static_cast<BYTE>(out[i]);
        size_t len = 1;
        if (cp == CP_UTF8) len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        else if (IsLeadByteInCodePage(b, cp)) len = 2;
        if (i + len > room) break;
        i += len;
    }
    return i;
}

// Journal text of a narrow argument of cb bytes (-1: up to its zero).
std::string ArgBytes(const char* s, int cb) {
    if (!s) return "NULL";
    return "\"" + (cb < 0 ? std::string(s) : std::string(s, static_cast<size_t>(cb))) + "\"";
}

std::string ArgUnits(const char16_t* s, int cch) {
    if (!s) return "NULL";
    size_t n = 0;
    if (cch < 0) {
        while (s[n]) ++n;
    } else {
        n = static_cast<size_t>(cch);
    }
    bool invalid = false;
    return "\"" + EncodeUtf8(s, n, invalid) + "\"";
}

}  // namespace

std::u16string DecodeNarrow(UINT cp, const BYTE* s, size_t n, bool& invalid) {
    std::u16string out;
    invalid = false;
    for (size_t i = 0; i < n;) {
        const DecodedChar d = DecodeChar(cp, s + i, n - i);
        out.push_back(d.wide);
        invalid = invalid || !d.valid;
        i += d.used;
    }
    return out;
}

std::string EncodeNarrow(UINT cp, const char16_t* s, size_t n, bool bestFit, const std::string& defaultChar,
                         bool& usedDefault) {
    std::string out;
    usedDefault = false;
    for (size_t i = 0; i < n; ++i) {
        const EncodedChar e = EncodeChar(cp, s[i]);
        if (e.size == 0 || (e.bestFit && !bestFit)) {
            out += defaultChar;
            usedDefault = true;
        } else if (e.size == 2) {
            out.push_back(static_cast<char>(e.bytes >> 8));
            out.push_back(static_cast<char>(e.bytes & 0xFF));
        } else {
            out.push_back(static_cast<char>(e.bytes));
        }
    }
    return out;
}

}  // namespace sim

using sim::Current;

extern "C" {

int WINAPI MultiByteToWideChar(UINT cp, DWORD flags, LPCCH src, int cb, LPWSTR dst, int cch) {
    sim::ApiCall call("MultiByteToWideChar",
                      {sim::Num(cp), sim::Hex(flags), sim::ArgBytes(src, cb), sim::Num(cb), sim::Num(cch)});
    if (call.Faulted()) return call.Handle<int>(0, false, call.Fault());
    const UINT resolved = sim::ResolveCodePage(cp);
    if (!src || cb == 0 || cch < 0 || (!dst && cch) || (dst && static_cast<const void*>(dst) == src) || !resolved)
        return call.Handle<int>(0, false, ERROR_INVALID_PARAMETER);
    const DWORD allowed = resolved == CP_UTF8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
    if (flags & ~allowed) return call.Handle<int>(0, false, ERROR_INVALID_FLAGS);

    const size_t n = cb < 0 ? std::strlen(src) + 1 : static_cast<size_t>(cb);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(src);
    bool invalid = false;
    const std::u16string wide =
        resolved == CP_UTF8 ? sim::DecodeUtf8(bytes, n, invalid) : sim::DecodeNarrow(resolved, bytes, n, invalid);
    if (invalid && (flags & MB_ERR_INVALID_CHARS)) return call.Handle<int>(0, false, ERROR_NO_UNICODE_TRANSLATION);
    const int size = static_cast<int>(wide.size());
    if (cch == 0) return call.Value<int>(size, sim::Num(size));
    if (cch < size) {
        std::memcpy(dst, wide.data(), static_cast<size_t>(cch) * sizeof(char16_t));
        return call.Handle<int>(0, false, ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
    return call.Value<int>(size, sim::Num(size));
}

int WINAPI WideCharToMultiByte(UINT cp, DWORD flags, LPCWCH src, int cch, LPSTR dst, int cb, LPCCH defaultChar,
                               LPBOOL usedDefaultChar) {
    sim::ApiCall call("WideCharToMultiByte", {sim::Num(cp), sim::Hex(flags), sim::ArgUnits(src, cch), sim::Num(cch),
                                              sim::Num(cb), sim::ArgPtr(defaultChar), sim::ArgPtr(usedDefaultChar)});
    if (call.Faulted()) return call.Handle<int>(0, false, call.Fault());
    const UINT resolved = sim::ResolveCodePage(cp);
    if (!src || cch == 0 || cb < 0 || (!dst && cb) || (dst && static_cast<const void*>(dst) == src) || !resolved)
        return call.Handle<int>(0, false, ERROR_INVALID_PARAMETER);
    if (resolved == CP_UTF8 && (defaultChar || usedDefaultChar))
        return call.Handle<int>(0, false, ERROR_INVALID_PARAMETER);
    const DWORD allowed = resolved == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    if (flags & ~allowed) return call.Handle<int>(0, false, ERROR_INVALID_FLAGS);

    size_t n = 0;
    if (cch < 0) {
        while (src[n]) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(cch);
    }
    std::string bytes;
    bool usedDefault = false;
    if (resolved == CP_UTF8) {
        bool invalid = false;
        bytes = sim::EncodeUtf8(src, n, invalid);
        if (invalid && (flags & WC_ERR_INVALID_CHARS))
            return call.Handle<int>(0, false, ERROR_NO_UNICODE_TRANSLATION);
    } else {
        // The caller's default character: one byte, or in a double-byte code
        // page a lead byte and its trail byte.
        std::string def(1, static_cast<char>(sim::CodePageDefaultChar(resolved)));
        if (defaultChar) {
            def.assign(1, defaultChar[0]);
            if (sim::IsLeadByteInCodePage(static_cast<BYTE>(defaultChar[0]), resolved) && defaultChar[1])
                def.push_back(defaultChar[1]);
        }
        bytes = sim::EncodeNarrow(resolved, src, n, (flags & WC_NO_BEST_FIT_CHARS) == 0, def, usedDefault);
    }
    const int size = static_cast<int>(bytes.size());
    if (cb == 0) {
        if (usedDefaultChar) *usedDefaultChar = usedDefault;
        return call.Value<int>(size, sim::Num(size));
    }
    if (cb < size) {
        std::memcpy(dst, bytes.data(), sim::WholeCharacters(resolved, bytes, static_cast<size_t>(cb)));
        return call.Handle<int>(0, false, ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(dst, bytes.data(), bytes.size());
    if (usedDefaultChar) *usedDefaultChar = usedDefault;
    return call.Value<int>(size, sim::Num(size));
}

}  // extern "C"
