// Windows Installer: installation handles and their properties, records,
// and the messages an action sends to the installation's log.
#include <cstring>
#include <memory>
#include <vector>

#include "api.h"
#include "persist.h"

namespace sim {

uint32_t MsiState::NewInstall() {
    const uint32_t h = 0x4000 + static_cast<uint32_t>(installs.size()) + 1;
    installs[h];
    return h;
}

void MsiState::SetProperty(uint32_t install, const std::string& name, const std::string& value) {
    installs[install].properties[Utf8ToWide(name)] = Utf8ToWide(value);
}

std::string MsiState::GetProperty(uint32_t install, const std::string& name) const {
    auto it = installs.find(install);
    if (it == installs.end()) return "";
    auto p = it->second.properties.find(Utf8ToWide(name));
    return p == it->second.properties.end() ? "" : WideToUtf8(p->second);
}

bool MsiState::HasProperty(uint32_t install, const std::string& name) const {
    auto it = installs.find(install);
    return it != installs.end() && it->second.properties.count(Utf8ToWide(name)) > 0;
}

void SaveMsi(const MsiState& s, Json& j) {
    j = Json::object();
    for (const auto& [h, inst] : s.installs) {
        Json props = Json::object();
        for (const auto& [k, v] : inst.properties) props[WideToUtf8(k)] = WideToUtf8(v);
        j[std::to_string(h)] = props;
    }
}

void LoadMsi(MsiState& s, const Json& j) {
    for (const auto& [h, props] : j.items()) {
        auto& inst = s.installs[static_cast<uint32_t>(std::stoul(h))];
        for (const auto& [k, v] : props.items()) inst.properties[Utf8ToWide(k)] = Utf8ToWide(v.get<std::string>());
    }
}

}  // namespace sim

using namespace sim;

#define ERROR_INVALID_HANDLE_STATE 1609L

namespace {

constexpr char kRecordKind[] = "msirecord";

// Fields 0 (the template) to the count given at creation.
struct MsiRecord {
    std::vector<std::u16string> fields;
};

MSIHANDLE ToMsiHandle(HANDLE h) { return static_cast<MSIHANDLE>(reinterpret_cast<uintptr_t>(h)); }
HANDLE FromMsiHandle(MSIHANDLE h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }

MsiRecord* FindRecord(MSIHANDLE h) {
    HandleEntry* e = Current().FindHandle(FromMsiHandle(h), kRecordKind);
    return e ? static_cast<MsiRecord*>(e->payload.get()) : nullptr;
}

// The template with each "[n]" of a field that exists replaced by that
// field; the text put in is not read again.
std::u16string FormatRecord(const MsiRecord& record) {
    const std::u16string& tmpl = record.fields[0];
    std::u16string out;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        const size_t close = tmpl[i] == u'[' ? tmpl.find(u']', i) : std::u16string::npos;
        if (close != std::u16string::npos && close > i + 1) {
            size_t field = 0;
            bool digits = true;
            for (size_t k = i + 1; k < close && digits; ++k) {
                digits = tmpl[k] >= u'0' && tmpl[k] <= u'9';
                if (digits) field = field * 10 + static_cast<size_t>(tmpl[k] - u'0');
            }
            if (digits && field >= 1 && field < record.fields.size()) {
                out += record.fields[field];
                i = close;
                continue;
            }
        }
        out += tmpl[i];
    }
    return out;
}

}  // namespace

extern "C" {

UINT WINAPI MsiGetPropertyW(MSIHANDLE h, LPCWSTR name, LPWSTR buf, LPDWORD cch) {
    ApiCall call("MsiGetPropertyW", {Num(h), Arg(name), Num(cch ? *cch : 0)});
    if (call.Faulted()) return static_cast<UINT>(call.Status(static_cast<LONG>(call.Fault())));
    auto& installs = Current().msi.installs;
    auto it = installs.find(h);
    if (it == installs.end()) return call.Value<UINT>(ERROR_INVALID_HANDLE, "6");
    if (!name || !cch) return call.Value<UINT>(ERROR_INVALID_PARAMETER, "87");
    auto p = it->second.properties.find(name);
    const std::u16string v = p == it->second.properties.end() ? u"" : p->second;
    const DWORD capacity = *cch;
    *cch = static_cast<DWORD>(v.size());
    if (!buf) return call.Value<UINT>(ERROR_SUCCESS, "0");
    if (v.size() >= capacity) {
        // Too small: as much as fits, terminated, and the length needed.
        if (capacity > 0) {
            std::memcpy(buf, v.data(), (capacity - 1) * sizeof(char16_t));
            buf[capacity - 1] = 0;
        }
        return call.Value<UINT>(ERROR_MORE_DATA, "234");
    }
    std::memcpy(buf, v.data(), v.size() * sizeof(char16_t));
    buf[v.size()] = 0;
    return call.Value<UINT>(ERROR_SUCCESS, "0");
}

UINT WINAPI MsiSetPropertyW(MSIHANDLE h, LPCWSTR name, LPCWSTR value) {
    ApiCall call("MsiSetPropertyW", {Num(h), Arg(name), Arg(value)});
    if (call.Faulted()) return static_cast<UINT>(call.Status(static_cast<LONG>(call.Fault())));
    auto& installs = Current().msi.installs;
    auto it = installs.find(h);
    if (it == installs.end()) return call.Value<UINT>(ERROR_INVALID_HANDLE, "6");
    if (!name || !*name) return call.Value<UINT>(ERROR_INVALID_PARAMETER, "87");
    if (!value || !*value)
        it->second.properties.erase(name);
    else
        it->second.properties[name] = value;
    return call.Value<UINT>(ERROR_SUCCESS, "0");
}

MSIHANDLE WINAPI MsiCreateRecord(UINT cParams) {
    ApiCall call("MsiCreateRecord", {Num(cParams)});
    if (call.Faulted()) return call.Handle<MSIHANDLE>(0, false, call.Fault());
    auto record = std::make_shared<MsiRecord>();
    record->fields.resize(static_cast<size_t>(cParams) + 1);
    const MSIHANDLE h = ToMsiHandle(Current().AddHandle(kRecordKind, "record of " + std::to_string(cParams), record));
    return call.Value(h, Num(h));
}

UINT WINAPI MsiRecordSetStringW(MSIHANDLE h, UINT field, LPCWSTR value) {
    ApiCall call("MsiRecordSetStringW", {Num(h), Num(field), Arg(value)});
    if (call.Faulted()) return static_cast<UINT>(call.Status(static_cast<LONG>(call.Fault())));
    MsiRecord* record = FindRecord(h);
    if (!record) return call.Value<UINT>(ERROR_INVALID_HANDLE, "6");
    if (field >= record->fields.size()) return call.Value<UINT>(ERROR_INVALID_PARAMETER, "87");
    record->fields[field] = value ? value : u"";
    return call.Value<UINT>(ERROR_SUCCESS, "0");
}

int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE h) {
    ApiCall call("MsiProcessMessage", {Num(install), Hex(static_cast<uint32_t>(type)), Num(h)});
    // A failure is -1; the error is left for the test to see.
    if (call.Faulted()) return call.Handle<int>(-1, false, call.Fault());
    auto& installs = Current().msi.installs;
    auto it = installs.find(install);
    MsiRecord* record = FindRecord(h);
    if (it == installs.end() || !record) return call.Value(-1, "-1");
    const std::string text = WideToUtf8(FormatRecord(*record));
    if ((static_cast<uint32_t>(type) & 0xFF000000u) == INSTALLMESSAGE_INFO) it->second.log.push_back(text);
    return call.Value(0, "0 " + Arg(text.c_str()));
}

// Records only: an installation handle belongs to the installer.
UINT WINAPI MsiCloseHandle(MSIHANDLE h) {
    ApiCall call("MsiCloseHandle", {Num(h)});
    if (!Current().RemoveHandle(FromMsiHandle(h), kRecordKind)) return call.Value<UINT>(ERROR_INVALID_HANDLE, "6");
    if (call.Faulted()) return static_cast<UINT>(call.Status(static_cast<LONG>(call.Fault())));
    return call.Value<UINT>(ERROR_SUCCESS, "0");
}

}  // extern "C"
