// The registry: key tree, the two views of HKLM\SOFTWARE, handles, and
// the A and W calls with their documented result codes.
#include <algorithm>
#include <cstring>

#include "api.h"
#include "persist.h"

namespace sim {

// ---- RegKey ----

RegKey* RegKey::Find(const std::u16string& child) const {
    for (const auto& k : subkeys)
        if (EqualNoCase(k->name, child)) return k.get();
    return nullptr;
}

RegKey* RegKey::Add(const std::u16string& child) {
    if (RegKey* k = Find(child)) return k;
    auto k = std::make_shared<RegKey>();
    k->name = child;
    k->parent = this;
    auto at = std::find_if(subkeys.begin(), subkeys.end(),
                           [&](const auto& s) { return CompareNoCase(s->name, child) > 0; });
    return subkeys.insert(at, k)->get();
}

RegValue* RegKey::FindValue(const std::u16string& value) {
    for (auto& v : values)
        if (EqualNoCase(v.name, value)) return &v;
    return nullptr;
}

std::u16string RegKey::Path() const {
    if (!parent) return name;
    return parent->Path() + u"\\" + name;
}

// ---- RegistryState ----

namespace {

std::vector<std::u16string> SplitPath(const std::u16string& p) {
    std::vector<std::u16string> out;
    std::u16string cur;
    for (char16_t c : p) {
        if (c == u'\\') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::shared_ptr<RegKey> MakeRoot(const char16_t* name) {
    auto k = std::make_shared<RegKey>();
    k->name = name;
    return k;
}

std::vector<BYTE> WideBytes(const std::u16string& s, bool terminate) {
    std::vector<BYTE> out((s.size() + (terminate ? 1 : 0)) * 2, 0);
    std::memcpy(out.data(), s.data(), s.size() * 2);
    return out;
}

std::u16string BytesToWide(const std::vector<BYTE>& b) {
    std::u16string s(b.size() / 2, u'\0');
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

bool IsStringType(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ; }

}  // namespace

RegistryState::RegistryState()
    : hklm(MakeRoot(u"HKLM")), hkcu(MakeRoot(u"HKCU")), hkcr(MakeRoot(u"HKCR")), hku(MakeRoot(u"HKU")) {
    hklm->Add(u"SOFTWARE")->Add(u"Wow6432Node");
    hklm->Add(u"SYSTEM");
    hkcu->Add(u"Software");
}

static RegKey* RootByName(const RegistryState& s, const std::u16string& n) {
    if (EqualNoCase(n, u"HKLM") || EqualNoCase(n, u"HKEY_LOCAL_MACHINE")) return s.hklm.get();
    if (EqualNoCase(n, u"HKCU") || EqualNoCase(n, u"HKEY_CURRENT_USER")) return s.hkcu.get();
    if (EqualNoCase(n, u"HKCR") || EqualNoCase(n, u"HKEY_CLASSES_ROOT")) return s.hkcr.get();
    if (EqualNoCase(n, u"HKU") || EqualNoCase(n, u"HKEY_USERS")) return s.hku.get();
    return nullptr;
}

RegKey* RegistryState::Key(const std::string& path) const {
    auto parts = SplitPath(Utf8ToWide(path));
    if (parts.empty()) return nullptr;
    RegKey* k = RootByName(*this, parts[0]);
    for (size_t i = 1; k && i < parts.size(); ++i) k = k->Find(parts[i]);
    return k;
}

RegKey* RegistryState::Create(const std::string& path) {
    auto parts = SplitPath(Utf8ToWide(path));
    if (parts.empty()) return nullptr;
    RegKey* k = RootByName(*this, parts[0]);
    for (size_t i = 1; k && i < parts.size(); ++i) k = k->Add(parts[i]);
    return k;
}

static void PutValue(RegKey* k, const std::u16string& name, DWORD type, std::vector<BYTE> data) {
    if (!k) return;
    if (RegValue* v = k->FindValue(name)) {
        v->type = type;
        v->data = std::move(data);
    } else {
        k->values.push_back(RegValue{name, type, std::move(data)});
    }
}

void RegistryState::SetString(const std::string& path, const std::string& value, const std::string& data, DWORD type) {
    PutValue(Create(path), Utf8ToWide(value), type, WideBytes(Utf8ToWide(data), true));
}

void RegistryState::SetDword(const std::string& path, const std::string& value, DWORD data) {
    std::vector<BYTE> b(4);
    std::memcpy(b.data(), &data, 4);
    PutValue(Create(path), Utf8ToWide(value), REG_DWORD, b);
}

void RegistryState::SetBinary(const std::string& path, const std::string& value, std::vector<BYTE> data, DWORD type) {
    PutValue(Create(path), Utf8ToWide(value), type, std::move(data));
}

bool RegistryState::HasValue(const std::string& path, const std::string& value) const {
    RegKey* k = Key(path);
    return k && k->FindValue(Utf8ToWide(value)) != nullptr;
}

std::string RegistryState::GetString(const std::string& path, const std::string& value) const {
    RegKey* k = Key(path);
    RegValue* v = k ? k->FindValue(Utf8ToWide(value)) : nullptr;
    if (!v) return "";
    std::u16string s = BytesToWide(v->data);
    while (!s.empty() && s.back() == u'\0') s.pop_back();
    return WideToUtf8(s);
}

DWORD RegistryState::GetDword(const std::string& path, const std::string& value, DWORD fallback) const {
    RegKey* k = Key(path);
    RegValue* v = k ? k->FindValue(Utf8ToWide(value)) : nullptr;
    if (!v || v->data.size() < 4) return fallback;
    DWORD d;
    std::memcpy(&d, v->data.data(), 4);
    return d;
}

static void MarkDeleted(RegKey* k) {
    k->deleted = true;
    for (auto& s : k->subkeys) MarkDeleted(s.get());
}

static void Detach(RegKey* k) {
    MarkDeleted(k);
    auto& sibs = k->parent->subkeys;
    sibs.erase(std::remove_if(sibs.begin(), sibs.end(), [&](const auto& s) { return s.get() == k; }), sibs.end());
}

bool RegistryState::Delete(const std::string& path) {
    RegKey* k = Key(path);
    if (!k || !k->parent) return false;
    Detach(k);
    return true;
}

// ---- handles ----

namespace {

struct KeyHandle {
    std::shared_ptr<RegKey> key;
    bool view32 = false;
    REGSAM access = 0;
};

std::shared_ptr<RegKey> Shared(RegKey* k) {
    // Keys are owned by their parent's list; find the owning pointer.
    if (!k->parent) {
        auto& r = Current().registry;
        for (auto* root : {&r.hklm, &r.hkcu, &r.hkcr, &r.hku})
            if (root->get() == k) return *root;
        return nullptr;
    }
    for (auto& s : k->parent->subkeys)
        if (s.get() == k) return s;
    return nullptr;
}

bool IsPredefined(HKEY h) {
    return h == HKEY_CLASSES_ROOT || h == HKEY_CURRENT_USER || h == HKEY_LOCAL_MACHINE || h == HKEY_USERS;
}

RegKey* PredefinedRoot(HKEY h) {
    auto& r = Current().registry;
    if (h == HKEY_LOCAL_MACHINE) return r.hklm.get();
    if (h == HKEY_CURRENT_USER) return r.hkcu.get();
    if (h == HKEY_CLASSES_ROOT) return r.hkcr.get();
    if (h == HKEY_USERS) return r.hku.get();
    return nullptr;
}

bool ViewFromSam(REGSAM sam, bool inherited) {
    if (sam & KEY_WOW64_32KEY) return true;
    if (sam & KEY_WOW64_64KEY) return false;
    return inherited;
}

// The base key and view of an HKEY argument; error code when invalid.
LONG Base(HKEY h, REGSAM sam, RegKey*& key, bool& view32) {
    if (IsPredefined(h)) {
        key = PredefinedRoot(h);
        view32 = ViewFromSam(sam, Current().system.process32Bit);
        return key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }
    HandleEntry* e = Current().FindHandle(h, "key");
    if (!e) return ERROR_INVALID_HANDLE;
    auto* kh = static_cast<KeyHandle*>(e->payload.get());
    if (kh->key->deleted) return ERROR_KEY_DELETED;
    key = kh->key.get();
    view32 = ViewFromSam(sam, kh->view32);
    return ERROR_SUCCESS;
}

KeyHandle* Open(HKEY h) {
    if (IsPredefined(h)) return nullptr;
    HandleEntry* e = Current().FindHandle(h, "key");
    return e ? static_cast<KeyHandle*>(e->payload.get()) : nullptr;
}

// The 32-bit counterpart of a key of the 64-bit HKLM\SOFTWARE: the key of
// the same path below SOFTWARE\Wow6432Node (made when `create`). Keys
// elsewhere, and keys already inside Wow6432Node, are their own counterpart.
RegKey* ThirtyTwoBitCounterpart(RegKey* key, bool create, bool* created) {
    RegKey* hklm = Current().registry.hklm.get();
    std::vector<RegKey*> chain;
    for (RegKey* k = key; k; k = k->parent) chain.insert(chain.begin(), k);
    if (chain.size() < 2 || chain[0] != hklm || !EqualNoCase(chain[1]->name, u"SOFTWARE")) return key;
    if (chain.size() >= 3 && EqualNoCase(chain[2]->name, u"Wow6432Node")) return key;
    RegKey* k = chain[1]->Add(u"Wow6432Node");
    for (size_t i = 2; k && i < chain.size(); ++i) {
        RegKey* next = k->Find(chain[i]->name);
        if (!next && create) {
            next = k->Add(chain[i]->name);
            if (created) *created = true;
        }
        k = next;
    }
    return k;
}

// Steps from `key` along `path`; in the 32-bit view, HKLM\SOFTWARE leads
// into SOFTWARE\Wow6432Node, from HKLM or from a handle of the 64-bit view,
// and a path that spells Wow6432Node itself lands there once, not twice.
// With `create`, missing keys are made.
RegKey* Walk(RegKey* key, const std::u16string& path, bool view32, bool create, bool* created = nullptr) {
    RegKey* hklm = Current().registry.hklm.get();
    if (view32) key = ThirtyTwoBitCounterpart(key, create, created);
    if (!key) return nullptr;
    bool redirected = false;
    for (const auto& part : SplitPath(path)) {
        if (key->deleted) return nullptr;
        if (redirected && EqualNoCase(part, u"Wow6432Node")) {
            redirected = false;
            continue;
        }
        redirected = false;
        RegKey* next = key->Find(part);
        if (!next) {
            if (!create) return nullptr;
            next = key->Add(part);
            if (created) *created = true;
        }
        if (view32 && key == hklm && EqualNoCase(part, u"SOFTWARE")) {
            next = next->Add(u"Wow6432Node");
            redirected = true;
        }
        key = next;
    }
    return key;
}

// When a 32-bit handle sits on HKLM\SOFTWARE\Wow6432Node, a path that names
// Wow6432Node again is not redirected twice: Walk only redirects at HKLM.

HKEY NewHandle(RegKey* k, bool view32, REGSAM sam) {
    auto kh = std::make_shared<KeyHandle>();
    kh->key = Shared(k);
    kh->view32 = view32;
    kh->access = sam;
    return reinterpret_cast<HKEY>(
        Current().AddHandle("key", WideToUtf8(k->Path()) + (view32 ? " (32-bit view)" : ""), kh));
}

// Access the handle was opened with; predefined roots allow everything.
bool Allowed(HKEY h, REGSAM need) {
    KeyHandle* kh = Open(h);
    if (!kh) return true;
    return (kh->access & need) == need || (kh->access & 0xF003F) == 0xF003F;
}

LONG OpenCommon(ApiCall& call, HKEY h, const std::u16string& sub, REGSAM sam, PHKEY out) {
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    if (!out) return call.Status(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    RegKey* base;
    bool view32;
    if (LONG e = Base(h, sam, base, view32)) return call.Status(e);
    if (!sub.empty() && sub[0] == u'\\') return call.Status(ERROR_BAD_PATHNAME);
    // No subkey on a predefined root hands back the root itself.
    if (sub.empty() && IsPredefined(h)) {
        *out = h;
        return call.Status(ERROR_SUCCESS);
    }
    RegKey* k = Walk(base, sub, view32, false);
    if (!k) return call.Status(ERROR_FILE_NOT_FOUND);
    *out = NewHandle(k, view32, sam);
    return call.Status(ERROR_SUCCESS);
}

LONG CreateCommon(ApiCall& call, HKEY h, const std::u16string& sub, REGSAM sam, PHKEY out, LPDWORD disp) {
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    if (!out) return call.Status(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    RegKey* base;
    bool view32;
    if (LONG e = Base(h, sam, base, view32)) return call.Status(e);
    if (!sub.empty() && sub[0] == u'\\') return call.Status(ERROR_BAD_PATHNAME);
    bool created = false;
    RegKey* k = Walk(base, sub, view32, true, &created);
    if (!k) return call.Status(ERROR_KEY_DELETED);
    if (disp) *disp = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *out = NewHandle(k, view32, sam);
    return call.Status(ERROR_SUCCESS);
}

// Resolves an open key for value and enumeration calls.
LONG Target(HKEY h, RegKey*& k) {
    bool view32;
    return Base(h, 0, k, view32);
}

// Puts a name into a caller buffer of *cch characters (terminator included).
template <typename Ch>
LONG PutName(const std::basic_string<Ch>& name, Ch* buf, LPDWORD cch) {
    if (!buf || !cch) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
    std::memcpy(buf, name.data(), name.size() * sizeof(Ch));
    buf[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The data of a value as a caller of the A or W form sees it.
std::vector<BYTE> DataFor(const RegValue& v, bool ansi) {
    if (!ansi || !IsStringType(v.type)) return v.data;
    std::string a = ToAnsi(BytesToWide(v.data));
    return std::vector<BYTE>(a.begin(), a.end());
}

// Copies value data into the caller's buffer with the documented size rules.
LONG PutData(const std::vector<BYTE>& d, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcb) {
    if (lpType) *lpType = type;
    if (!lpcb) return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD need = static_cast<DWORD>(d.size());
    if (!lpData) {
        *lpcb = need;
        return ERROR_SUCCESS;
    }
    if (*lpcb < need) {
        *lpcb = need;
        return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(lpData, d.data(), need);
    *lpcb = need;
    return ERROR_SUCCESS;
}

// Text stored without its terminator reads back with one when the caller's
// buffer has room for it; the size reported stays the stored size.
void TerminateIfRoom(const std::vector<BYTE>& d, DWORD type, LPBYTE lpData, DWORD cbBuffer, size_t cbChar) {
    if (!lpData || !IsStringType(type) || d.size() + cbChar > cbBuffer) return;
    bool terminated = d.size() >= cbChar;
    for (size_t i = 0; terminated && i < cbChar; ++i) terminated = d[d.size() - 1 - i] == 0;
    if (!terminated) std::memset(lpData + d.size(), 0, cbChar);
}

template <typename Ch>
std::u16string Wide(const Ch* s);
template <>
std::u16string Wide<char>(const char* s) { return FromAnsi(s); }
template <>
std::u16string Wide<char16_t>(const char16_t* s) { return s ? std::u16string(s) : u""; }

template <typename Ch>
std::basic_string<Ch> Narrow(const std::u16string& s);
template <>
std::string Narrow<char>(const std::u16string& s) { return ToAnsi(s); }
template <>
std::u16string Narrow<char16_t>(const std::u16string& s) { return s; }

template <typename Ch>
LONG QueryInfo(const char* name, HKEY h, LPDWORD cSub, LPDWORD maxSub, LPDWORD cVal, LPDWORD maxName,
               LPDWORD maxData, PFILETIME ft) {
    ApiCall call(name, {ArgKey(h)});
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* k;
    if (LONG e = Target(h, k)) return call.Status(e);
    if (!Allowed(h, KEY_QUERY_VALUE)) return call.Status(ERROR_ACCESS_DENIED);
    DWORD ms = 0, mn = 0, md = 0;
    for (const auto& s : k->subkeys) ms = std::max<DWORD>(ms, static_cast<DWORD>(s->name.size()));
    for (const auto& v : k->values) {
        mn = std::max<DWORD>(mn, static_cast<DWORD>(v.name.size()));
        md = std::max<DWORD>(md, static_cast<DWORD>(v.data.size()));   // UTF-16 bytes, as Windows reports
    }
    if (cSub) *cSub = static_cast<DWORD>(k->subkeys.size());
    if (maxSub) *maxSub = ms;
    if (cVal) *cVal = static_cast<DWORD>(k->values.size());
    if (maxName) *maxName = mn;
    if (maxData) *maxData = md;
    if (ft) *ft = FILETIME{0, 0};
    return call.Status(ERROR_SUCCESS);
}

template <typename Ch>
LONG EnumKey(const char* name, HKEY h, DWORD index, Ch* buf, LPDWORD cch) {
    ApiCall call(name, {ArgKey(h), Num(index), Num(cch ? *cch : 0)});
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* k;
    if (LONG e = Target(h, k)) return call.Status(e);
    if (!Allowed(h, KEY_ENUMERATE_SUB_KEYS)) return call.Status(ERROR_ACCESS_DENIED);
    if (index >= k->subkeys.size()) return call.Status(ERROR_NO_MORE_ITEMS);
    return call.Status(PutName(Narrow<Ch>(k->subkeys[index]->name), buf, cch));
}

template <typename Ch>
LONG EnumValue(const char* name, HKEY h, DWORD index, Ch* vname, LPDWORD cchName, LPDWORD type, LPBYTE data,
               LPDWORD cbData) {
    ApiCall call(name, {ArgKey(h), Num(index), Num(cchName ? *cchName : 0), Num(cbData ? *cbData : 0)});
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* k;
    if (LONG e = Target(h, k)) return call.Status(e);
    if (!Allowed(h, KEY_QUERY_VALUE)) return call.Status(ERROR_ACCESS_DENIED);
    if (index >= k->values.size()) return call.Status(ERROR_NO_MORE_ITEMS);
    const RegValue& v = k->values[index];
    const std::vector<BYTE> d = DataFor(v, sizeof(Ch) == 1);
    if (LONG e = PutName(Narrow<Ch>(v.name), vname, cchName)) {
        // The A form still says what the data is when the name does not fit.
        if (sizeof(Ch) == 1 && e == ERROR_MORE_DATA) {
            if (type) *type = v.type;
            if (cbData) *cbData = static_cast<DWORD>(d.size());
        }
        return call.Status(e);
    }
    const DWORD cbBuffer = cbData ? *cbData : 0;
    const LONG e = PutData(d, v.type, type, data, cbData);
    if (e == ERROR_SUCCESS) TerminateIfRoom(d, v.type, data, cbBuffer, sizeof(Ch));
    return call.Status(e);
}

template <typename Ch>
LONG QueryValue(const char* name, HKEY h, const Ch* vname, LPDWORD type, LPBYTE data, LPDWORD cb) {
    ApiCall call(name, {ArgKey(h), Arg(vname), Num(cb ? *cb : 0)});
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* k;
    if (LONG e = Target(h, k)) return call.Status(e);
    if (!Allowed(h, KEY_QUERY_VALUE)) return call.Status(ERROR_ACCESS_DENIED);
    const RegValue* v = k->FindValue(Wide(vname));
    if (!v) return call.Status(ERROR_FILE_NOT_FOUND);
    const std::vector<BYTE> d = DataFor(*v, sizeof(Ch) == 1);
    const DWORD cbBuffer = cb ? *cb : 0;
    const LONG e = PutData(d, v->type, type, data, cb);
    if (e == ERROR_SUCCESS) TerminateIfRoom(d, v->type, data, cbBuffer, sizeof(Ch));
    return call.Status(e);
}

template <typename Ch>
LONG SetValue(const char* name, HKEY h, const Ch* vname, DWORD type, const BYTE* data, DWORD cb) {
    ApiCall call(name, {ArgKey(h), Arg(vname), Num(type), Num(cb)});
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* k;
    if (LONG e = Target(h, k)) return call.Status(e);
    if (!Allowed(h, KEY_SET_VALUE)) return call.Status(ERROR_ACCESS_DENIED);
    std::vector<BYTE> stored;
    if (sizeof(Ch) == 1 && IsStringType(type)) {
        std::string a(reinterpret_cast<const char*>(data), data ? cb : 0);
        std::u16string w = AnsiToWide(a, Current().system.ansiCodePage);   // keeps embedded zeros
        // Text given without its terminator is stored with one.
        const bool unterminated = (type == REG_SZ || type == REG_EXPAND_SZ) && !w.empty() && w.back() != u'\0';
        stored = WideBytes(w, unterminated);
    } else {
        stored.assign(data, data + (data ? cb : 0));
    }
    PutValue(k, Wide(vname), type, std::move(stored));
    return call.Status(ERROR_SUCCESS);
}

template <typename Ch>
LONG DeleteKey(ApiCall& call, HKEY h, const Ch* sub, REGSAM sam) {
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* base;
    bool view32;
    if (LONG e = Base(h, sam, base, view32)) return call.Status(e);
    const std::u16string path = Wide(sub);
    if (!path.empty() && path[0] == u'\\') return call.Status(ERROR_BAD_PATHNAME);
    // No subkey name: the key the handle names goes itself.
    RegKey* k = SplitPath(path).empty() ? base : Walk(base, path, view32, false);
    if (!k) return call.Status(ERROR_FILE_NOT_FOUND);
    if (!k->subkeys.empty() || k->refuseDelete || !k->parent) return call.Status(ERROR_ACCESS_DENIED);
    Detach(k);
    return call.Status(ERROR_SUCCESS);
}

template <typename Ch>
LONG DeleteValue(const char* name, HKEY h, const Ch* vname) {
    ApiCall call(name, {ArgKey(h), Arg(vname)});
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    RegKey* k;
    if (LONG e = Target(h, k)) return call.Status(e);
    if (!Allowed(h, KEY_SET_VALUE)) return call.Status(ERROR_ACCESS_DENIED);
    const std::u16string n = Wide(vname);
    auto it = std::find_if(k->values.begin(), k->values.end(), [&](const RegValue& v) { return EqualNoCase(v.name, n); });
    if (it == k->values.end()) return call.Status(ERROR_FILE_NOT_FOUND);
    k->values.erase(it);
    return call.Status(ERROR_SUCCESS);
}

}  // namespace

// ---- persistence ----

namespace {

const char* TypeName(DWORD t) {
    switch (t) {
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_DWORD: return "REG_DWORD";
        case REG_BINARY: return "REG_BINARY";
        case REG_QWORD: return "REG_QWORD";
        case REG_NONE: return "REG_NONE";
        default: return nullptr;
    }
}

DWORD TypeFromName(const std::string& n) {
    for (DWORD t : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_QWORD, REG_NONE})
        if (n == TypeName(t)) return t;
    return static_cast<DWORD>(std::stoul(n));
}

std::string HexBytes(const std::vector<BYTE>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (BYTE x : b) {
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

std::vector<BYTE> FromHex(const std::string& s) {
    std::vector<BYTE> b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<BYTE>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

void SaveKey(const RegKey& k, Json& j) {
    j = Json::object();
    if (!k.values.empty()) {
        Json vals = Json::object();
        for (const auto& v : k.values) {
            Json jv;
            const char* tn = TypeName(v.type);
            jv["type"] = tn ? tn : std::to_string(v.type);
            if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && v.data.size() % 2 == 0) {
                std::u16string s = BytesToWide(v.data);
                if (!s.empty() && s.back() == u'\0') s.pop_back();
                jv["data"] = WideToUtf8(s);
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                DWORD d;
                std::memcpy(&d, v.data.data(), 4);
                jv["data"] = d;
            } else {
                jv["hex"] = HexBytes(v.data);
            }
            vals[WideToUtf8(v.name)] = jv;
        }
        j["values"] = vals;
    }
    if (k.refuseDelete) j["refuseDelete"] = true;
    if (!k.subkeys.empty()) {
        Json subs = Json::object();
        for (const auto& s : k.subkeys) SaveKey(*s, subs[WideToUtf8(s->name)]);
        j["keys"] = subs;
    }
}

void LoadKey(RegKey& k, const Json& j) {
    if (j.contains("refuseDelete")) k.refuseDelete = j["refuseDelete"].get<bool>();
    if (j.contains("values"))
        for (const auto& [name, jv] : j["values"].items()) {
            const DWORD t = TypeFromName(jv.value("type", "REG_SZ"));
            std::vector<BYTE> data;
            if (jv.contains("hex")) {
                data = FromHex(jv["hex"].get<std::string>());
            } else if (t == REG_DWORD) {
                const DWORD d = jv.value("data", 0u);
                data.resize(4);
                std::memcpy(data.data(), &d, 4);
            } else {
                data = WideBytes(Utf8ToWide(jv.value("data", std::string())), true);
            }
            PutValue(&k, Utf8ToWide(name), t, std::move(data));
        }
    if (j.contains("keys"))
        for (const auto& [name, jk] : j["keys"].items()) LoadKey(*k.Add(Utf8ToWide(name)), jk);
}

}  // namespace

void SaveRegistry(const RegistryState& s, Json& j) {
    j = Json::object();
    SaveKey(*s.hklm, j["HKLM"]);
    SaveKey(*s.hkcu, j["HKCU"]);
}

void LoadRegistry(RegistryState& s, const Json& j) {
    if (j.contains("HKLM")) LoadKey(*s.hklm, j["HKLM"]);
    if (j.contains("HKCU")) LoadKey(*s.hkcu, j["HKCU"]);
}

}  // namespace sim

using namespace sim;

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY h, LPCSTR sub, DWORD opt, REGSAM sam, PHKEY out) {
    ApiCall call("RegOpenKeyExA", {ArgKey(h), Arg(sub), Num(opt), Hex(sam)});
    return OpenCommon(call, h, FromAnsi(sub), sam, out);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY h, LPCWSTR sub, DWORD opt, REGSAM sam, PHKEY out) {
    ApiCall call("RegOpenKeyExW", {ArgKey(h), Arg(sub), Num(opt), Hex(sam)});
    return OpenCommon(call, h, sub ? std::u16string(sub) : u"", sam, out);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY h, LPCSTR sub, DWORD, LPSTR cls, DWORD opt, REGSAM sam,
                               const SECURITY_ATTRIBUTES*, PHKEY out, LPDWORD disp) {
    ApiCall call("RegCreateKeyExA", {ArgKey(h), Arg(sub), Arg(cls), Num(opt), Hex(sam)});
    return CreateCommon(call, h, FromAnsi(sub), sam, out, disp);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY h, LPCWSTR sub, DWORD, LPWSTR cls, DWORD opt, REGSAM sam,
                               const SECURITY_ATTRIBUTES*, PHKEY out, LPDWORD disp) {
    ApiCall call("RegCreateKeyExW", {ArgKey(h), Arg(sub), Arg(cls), Num(opt), Hex(sam)});
    return CreateCommon(call, h, sub ? std::u16string(sub) : u"", sam, out, disp);
}

LSTATUS WINAPI RegQueryInfoKeyA(HKEY h, LPSTR, LPDWORD, LPDWORD, LPDWORD cSub, LPDWORD maxSub, LPDWORD,
                                LPDWORD cVal, LPDWORD maxName, LPDWORD maxData, LPDWORD, PFILETIME ft) {
    return QueryInfo<char>("RegQueryInfoKeyA", h, cSub, maxSub, cVal, maxName, maxData, ft);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY h, LPWSTR, LPDWORD, LPDWORD, LPDWORD cSub, LPDWORD maxSub, LPDWORD,
                                LPDWORD cVal, LPDWORD maxName, LPDWORD maxData, LPDWORD, PFILETIME ft) {
    return QueryInfo<char16_t>("RegQueryInfoKeyW", h, cSub, maxSub, cVal, maxName, maxData, ft);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY h, DWORD i, LPSTR name, LPDWORD cch, LPDWORD, LPSTR, LPDWORD, PFILETIME) {
    return EnumKey<char>("RegEnumKeyExA", h, i, name, cch);
}

LSTATUS WINAPI RegEnumKeyExW(HKEY h, DWORD i, LPWSTR name, LPDWORD cch, LPDWORD, LPWSTR, LPDWORD, PFILETIME) {
    return EnumKey<char16_t>("RegEnumKeyExW", h, i, name, cch);
}

LSTATUS WINAPI RegEnumValueA(HKEY h, DWORD i, LPSTR name, LPDWORD cch, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD cb) {
    return EnumValue<char>("RegEnumValueA", h, i, name, cch, type, data, cb);
}

LSTATUS WINAPI RegEnumValueW(HKEY h, DWORD i, LPWSTR name, LPDWORD cch, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD cb) {
    return EnumValue<char16_t>("RegEnumValueW", h, i, name, cch, type, data, cb);
}

LSTATUS WINAPI RegQueryValueExA(HKEY h, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cb) {
    return QueryValue<char>("RegQueryValueExA", h, name, type, data, cb);
}

LSTATUS WINAPI RegQueryValueExW(HKEY h, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cb) {
    return QueryValue<char16_t>("RegQueryValueExW", h, name, type, data, cb);
}

LSTATUS WINAPI RegSetValueExA(HKEY h, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD cb) {
    return SetValue<char>("RegSetValueExA", h, name, type, data, cb);
}

LSTATUS WINAPI RegSetValueExW(HKEY h, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cb) {
    return SetValue<char16_t>("RegSetValueExW", h, name, type, data, cb);
}

LSTATUS WINAPI RegDeleteKeyA(HKEY h, LPCSTR sub) {
    ApiCall call("RegDeleteKeyA", {ArgKey(h), Arg(sub)});
    return DeleteKey<char>(call, h, sub, 0);
}

LSTATUS WINAPI RegDeleteKeyW(HKEY h, LPCWSTR sub) {
    ApiCall call("RegDeleteKeyW", {ArgKey(h), Arg(sub)});
    return DeleteKey<char16_t>(call, h, sub, 0);
}

LSTATUS WINAPI RegDeleteKeyExA(HKEY h, LPCSTR sub, REGSAM sam, DWORD reserved) {
    ApiCall call("RegDeleteKeyExA", {ArgKey(h), Arg(sub), Hex(sam), Num(reserved)});
    return DeleteKey<char>(call, h, sub, sam);
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY h, LPCWSTR sub, REGSAM sam, DWORD reserved) {
    ApiCall call("RegDeleteKeyExW", {ArgKey(h), Arg(sub), Hex(sam), Num(reserved)});
    return DeleteKey<char16_t>(call, h, sub, sam);
}

LSTATUS WINAPI RegDeleteValueA(HKEY h, LPCSTR name) { return DeleteValue<char>("RegDeleteValueA", h, name); }
LSTATUS WINAPI RegDeleteValueW(HKEY h, LPCWSTR name) { return DeleteValue<char16_t>("RegDeleteValueW", h, name); }

LSTATUS WINAPI RegCloseKey(HKEY h) {
    ApiCall call("RegCloseKey", {ArgKey(h)});
    if (IsPredefined(h)) return call.Status(call.Faulted() ? static_cast<LONG>(call.Fault()) : ERROR_SUCCESS);
    const bool closed = Current().RemoveHandle(h, "key");
    // A close that is made to fail still lets go of the handle, as the system does.
    if (call.Faulted()) return call.Status(static_cast<LONG>(call.Fault()));
    return call.Status(closed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

}  // extern "C"
