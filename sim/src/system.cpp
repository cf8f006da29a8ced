// Environment, ANSI code pages (1252 and the double-byte 932) and the
// string calls that depend on them.
#include <cstring>

#include "api.h"

namespace sim {

namespace {

// Code page 1252, bytes 0x80..0x9F; the rest is Latin-1.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A few real double-byte characters of code page 932; others map to a
// private plane so that every pair round-trips.
struct Dbcs { uint16_t bytes; char32_t cp; };
const Dbcs k932[] = {
    {0x82A0, 0x3042}, {0x8341, 0x30A2}, {0x835C, 0x30BD}, {0x8360, 0x30BF},
    {0x945C, 0x80FD}, {0x955C, 0x8868}, {0x8260, 0xFF21}, {0x8281, 0xFF41},
};
constexpr char32_t kPrivatePlane = 0xF0000;

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

char32_t NextCodePoint(const std::u16string& s, size_t& i) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    }
    return c;
}

}  // namespace

bool IsLeadByteInCodePage(BYTE b, UINT cp) {
    if (cp == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return false;
}

std::u16string AnsiToWide(const std::string& s, UINT cp) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const BYTE b = static_cast<BYTE>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
        } else if (cp == 932) {
            if (b >= 0xA1 && b <= 0xDF) {
                out.push_back(static_cast<char16_t>(0xFF61 + (b - 0xA1)));
            } else if (IsLeadByteInCodePage(b, cp) && i + 1 < s.size()) {
                const uint16_t pair = static_cast<uint16_t>((b << 8) | static_cast<BYTE>(s[++i]));
                char32_t cpnt = kPrivatePlane + pair;
                for (const auto& d : k932)
                    if (d.bytes == pair) cpnt = d.cp;
                AppendCodePoint(out, cpnt);
            } else {
                out.push_back(u'?');
            }
        } else if (b < 0xA0) {
            out.push_back(k1252High[b - 0x80]);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::string WideToAnsi(const std::u16string& s, UINT cp) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const char32_t c = NextCodePoint(s, i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (cp == 932) {
            if (c >= 0xFF61 && c <= 0xFF9F) {
                out.push_back(static_cast<char>(0xA1 + (c - 0xFF61)));
                continue;
            }
            uint16_t pair = 0;
            if (c >= kPrivatePlane && c <= kPrivatePlane + 0xFFFF) pair = static_cast<uint16_t>(c - kPrivatePlane);
            for (const auto& d : k932)
                if (d.cp == c) pair = d.bytes;
            if (pair) {
                out.push_back(static_cast<char>(pair >> 8));
                out.push_back(static_cast<char>(pair & 0xFF));
            } else {
                out.push_back('?');
            }
            continue;
        }
        char mapped = '?';
        if (c >= 0xA0 && c <= 0xFF) mapped = static_cast<char>(c);
        for (int k = 0; k < 32; ++k)
            if (k1252High[k] == c) mapped = static_cast<char>(0x80 + k);
        out.push_back(mapped);
    }
    return out;
}

std::u16string Utf8ToWide(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        int extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        else { c = 0xFFFD; extra = 0; }
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        AppendCodePoint(out, c);
    }
    return out;
}

std::string WideToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const char32_t c = NextCodePoint(s, i);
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

// ---- SystemState ----

namespace {
std::string UpperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
}  // namespace

std::string SystemState::GetEnv(const std::string& name) const {
    for (const auto& [k, v] : environment)
        if (UpperAscii(k) == UpperAscii(name)) return v;
    return "";
}

bool SystemState::HasEnv(const std::string& name) const {
    for (const auto& [k, v] : environment)
        if (UpperAscii(k) == UpperAscii(name)) return true;
    return false;
}

void SystemState::SetEnv(const std::string& name, const std::string& value) {
    UnsetEnv(name);
    environment[name] = value;
}

void SystemState::UnsetEnv(const std::string& name) {
    for (auto it = environment.begin(); it != environment.end(); ++it)
        if (UpperAscii(it->first) == UpperAscii(name)) {
            environment.erase(it);
            return;
        }
}

// Case mapping of one single-byte character in the code page.
static BYTE LowerByte(BYTE b, UINT cp) {
    if (b >= 'A' && b <= 'Z') return static_cast<BYTE>(b + 32);
    if (cp != 1252) return b;
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<BYTE>(b + 32);
    if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<BYTE>(b + 16);
    if (b == 0x9F) return 0xFF;
    return b;
}

static BYTE UpperByte(BYTE b, UINT cp) {
    if (b >= 'a' && b <= 'z') return static_cast<BYTE>(b - 32);
    if (cp != 1252) return b;
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<BYTE>(b - 32);
    if (b == 0x9A || b == 0x9C || b == 0x9E) return static_cast<BYTE>(b - 16);
    if (b == 0xFF) return 0x9F;
    return b;
}

static DWORD MapCase(LPSTR s, DWORD n, bool lower) {
    const UINT cp = Current().system.ansiCodePage;
    for (DWORD i = 0; i < n; ++i) {
        const BYTE b = static_cast<BYTE>(s[i]);
        if (IsLeadByteInCodePage(b, cp) && i + 1 < n) {
            ++i;   // the trail byte of a double-byte character is never folded
            continue;
        }
        s[i] = static_cast<char>(lower ? LowerByte(b, cp) : UpperByte(b, cp));
    }
    return n;
}

}  // namespace sim

using sim::Current;

extern "C" {

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    sim::ApiCall call("GetEnvironmentVariableA", {sim::Arg(name), sim::Num(size)});
    if (call.Faulted()) return call.Handle<DWORD>(0, false, call.Fault());
    const auto& sys = Current().system;
    if (!name || !sys.HasEnv(name)) return call.Handle<DWORD>(0, false, 203 /* ERROR_ENVVAR_NOT_FOUND */);
    const std::string v = sys.GetEnv(name);
    if (!buffer || size < v.size() + 1) return call.Value<DWORD>(static_cast<DWORD>(v.size() + 1), "too small");
    std::memcpy(buffer, v.c_str(), v.size() + 1);
    return call.Value<DWORD>(static_cast<DWORD>(v.size()), sim::Num(static_cast<int64_t>(v.size())));
}

UINT WINAPI GetACP(void) { return Current().system.ansiCodePage; }

BOOL WINAPI IsDBCSLeadByte(BYTE b) { return sim::IsLeadByteInCodePage(b, Current().system.ansiCodePage); }

BOOL WINAPI IsDBCSLeadByteEx(UINT cp, BYTE b) {
    if (cp == CP_ACP) cp = Current().system.ansiCodePage;
    return sim::IsLeadByteInCodePage(b, cp);
}

DWORD WINAPI CharLowerBuffA(LPSTR s, DWORD n) { return s ? sim::MapCase(s, n, true) : 0; }
DWORD WINAPI CharUpperBuffA(LPSTR s, DWORD n) { return s ? sim::MapCase(s, n, false) : 0; }

int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int WINAPI lstrlenW(LPCWSTR s) {
    if (!s) return 0;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

static UINT PutDirectory(sim::ApiCall& call, const std::string& dir, LPSTR buffer, UINT size) {
    if (call.Faulted()) return call.Handle<UINT>(0, false, call.Fault());
    if (!buffer || size < dir.size() + 1) return call.Value<UINT>(static_cast<UINT>(dir.size() + 1), "too small");
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return call.Value<UINT>(static_cast<UINT>(dir.size()), "\"" + dir + "\"");
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    sim::ApiCall call("GetSystemDirectoryA", {sim::Num(size)});
    return PutDirectory(call, Current().system.windowsDirectory + "\\system32", buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    sim::ApiCall call("GetWindowsDirectoryA", {sim::Num(size)});
    return PutDirectory(call, Current().system.windowsDirectory, buffer, size);
}

}  // extern "C"
