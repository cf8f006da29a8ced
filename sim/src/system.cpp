// Environment, the ANSI code page's string conversions (codepage.cpp has
// the tables) and the string calls that depend on them.
#include <cstring>

#include "api.h"
#include "codepage.h"

namespace sim {

namespace {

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

std::u16string AnsiToWide(const std::string& s, UINT cp) {
    bool invalid = false;
    return DecodeNarrow(cp, reinterpret_cast<const BYTE*>(s.data()), s.size(), invalid);
}

std::string WideToAnsi(const std::u16string& s, UINT cp) {
    bool usedDefault = false;
    return EncodeNarrow(cp, s.data(), s.size(), true, std::string(1, static_cast<char>(CodePageDefaultChar(cp))),
                        usedDefault);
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

// CharLowerBuffA and CharUpperBuffA go through UTF-16 as Windows' do: each
// character of the buffer converted (a byte sequence that is no character
// as the code page's default), mapped, converted back with best fit, and
// written as far as whole characters fit; the rest of the buffer stays.
static DWORD MapCase(LPSTR s, DWORD n, bool lower) {
    const UINT cp = Current().system.ansiCodePage;
    const BYTE* in = reinterpret_cast<const BYTE*>(s);
    std::string out;
    for (DWORD i = 0; i < n;) {
        const DecodedChar d = DecodeChar(cp, in + i, n - i);
        const EncodedChar e = EncodeChar(cp, MapCaseUnit(cp, d.wide, lower));
        std::string bytes(1, static_cast<char>(CodePageDefaultChar(cp)));
        if (e.size == 2) bytes = {static_cast<char>(e.bytes >> 8), static_cast<char>(e.bytes & 0xFF)};
        else if (e.size == 1) bytes.assign(1, static_cast<char>(e.bytes));
        if (out.size() + bytes.size() > n) break;
        out += bytes;
        i += d.used;
    }
    std::memcpy(s, out.data(), out.size());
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
