// Windows Installer: installation handles and their properties.
#include <cstring>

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

}  // extern "C"
