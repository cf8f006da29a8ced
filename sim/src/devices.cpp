// Devices: device information lists of a setup class (a snapshot taken when
// the list is made), registry properties with the size protocol, instance
// identifiers, and removal through the class installer with its outcomes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "api.h"
#include "persist.h"

namespace sim {

namespace {

// One element of a list: the device it names, and its own install state.
struct DevInfoElement {
    DWORD devInst = 0;
    DWORD installFlags = 0;
    bool hasRemoveParams = false;
    SP_REMOVEDEVICE_PARAMS removeParams{};
};

struct DevInfoList {
    std::vector<DevInfoElement> elements;
    DWORD installFlags = 0;
};

std::string UpperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

GUID GuidFromText(const std::string& text) {
    GUID g{};
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                    &b[4], &b[5], &b[6], &b[7]) == 11) {
        g.Data1 = d1;
        g.Data2 = static_cast<WORD>(d2);
        g.Data3 = static_cast<WORD>(d3);
        for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b[i]);
    }
    return g;
}

DevInfoList* FindList(Machine& m, HDEVINFO h) {
    HandleEntry* e = m.FindHandle(h, "devinfo");
    return e ? static_cast<DevInfoList*>(e->payload.get()) : nullptr;
}

// The list element a caller's record names, or null with the error to give.
DevInfoElement* FindElement(Machine& m, HDEVINFO h, const SP_DEVINFO_DATA* data, DWORD& error) {
    DevInfoList* list = FindList(m, h);
    if (!list) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (!data) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return nullptr;
    }
    // Reserved holds the element's position (plus one) as SetupDiEnumDeviceInfo wrote it.
    const ULONG_PTR index = data->Reserved;
    if (index == 0 || index > list->elements.size() || list->elements[index - 1].devInst != data->DevInst) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return &list->elements[index - 1];
}

std::string ArgHandle(HDEVINFO h) { return Hex(reinterpret_cast<uintptr_t>(h)); }
std::string ArgData(const SP_DEVINFO_DATA* d) { return d ? "devinst " + Num(d->DevInst) : "NULL"; }

std::string RemovalName(DeviceRemoval r) {
    switch (r) {
    case DeviceRemoval::Refuses: return "refuses";
    case DeviceRemoval::RemovesNeedsReboot: return "reboot";
    case DeviceRemoval::RemovesNeedsRestart: return "restart";
    default: return "removes";
    }
}

DeviceRemoval RemovalFromName(const std::string& s) {
    if (s == "refuses") return DeviceRemoval::Refuses;
    if (s == "reboot") return DeviceRemoval::RemovesNeedsReboot;
    if (s == "restart") return DeviceRemoval::RemovesNeedsRestart;
    if (s == "removes") return DeviceRemoval::Removes;
    throw std::runtime_error("device removal must be removes, refuses, reboot or restart, not " + s);
}

}  // namespace

Device& DevicesState::Add(Device d) {
    d.devInst = nextDevInst++;
    if (d.instanceId.empty()) {
        char id[80];
        std::snprintf(id, sizeof id, "SWD\\PRINTENUM\\{5F2A91C4-7D3E-4B8A-9C61-%012X}", static_cast<unsigned>(d.devInst));
        d.instanceId = id;
    }
    devices.push_back(std::move(d));
    return devices.back();
}

Device& DevicesState::AddPrintQueue(const std::string& friendlyName, const std::string& instanceId,
                                    const std::string& description) {
    Device d;
    d.friendlyName = friendlyName;
    d.description = description;
    d.instanceId = instanceId;
    return Add(std::move(d));
}

Device* DevicesState::Find(const std::string& instanceId) {
    for (auto& d : devices)
        if (UpperAscii(d.instanceId) == UpperAscii(instanceId)) return &d;
    return nullptr;
}

Device* DevicesState::FindDevInst(DWORD devInst) {
    for (auto& d : devices)
        if (d.devInst == devInst) return &d;
    return nullptr;
}

bool DevicesState::Has(const std::string& instanceId) const {
    return const_cast<DevicesState*>(this)->Find(instanceId) != nullptr;
}

std::vector<std::string> DevicesState::FriendlyNames() const {
    std::vector<std::string> out;
    for (const auto& d : devices)
        if (d.present) out.push_back(d.friendlyName.value_or(""));
    return out;
}

void SaveDevices(const DevicesState& s, Json& j) {
    j = Json::object();
    Json ds = Json::array();
    for (const auto& d : s.devices) {
        Json jd;
        jd["instanceId"] = d.instanceId;
        jd["classGuid"] = d.classGuid;
        if (d.friendlyName) jd["friendlyName"] = *d.friendlyName;
        if (d.description) jd["description"] = *d.description;
        jd["present"] = d.present;
        jd["removal"] = RemovalName(d.removal);
        if (d.removal == DeviceRemoval::Refuses) jd["refuseError"] = d.refuseError;
        ds.push_back(jd);
    }
    j["devices"] = ds;
    Json rs = Json::array();
    for (const auto& r : s.removed)
        rs.push_back({{"instanceId", r.instanceId}, {"friendlyName", r.friendlyName}, {"scope", r.scope}});
    j["removed"] = rs;
}

void LoadDevices(DevicesState& s, const Json& j) {
    if (j.contains("devices"))
        for (const auto& jd : j["devices"]) {
            Device d;
            d.instanceId = jd.value("instanceId", "");
            d.classGuid = jd.value("classGuid", std::string(kPrintQueueClassGuid));
            if (jd.contains("friendlyName")) d.friendlyName = jd["friendlyName"].get<std::string>();
            if (jd.contains("description")) d.description = jd["description"].get<std::string>();
            d.present = jd.value("present", true);
            d.removal = RemovalFromName(jd.value("removal", "removes"));
            d.refuseError = jd.value("refuseError", static_cast<DWORD>(ERROR_ACCESS_DENIED));
            s.Add(std::move(d));
        }
    if (j.contains("removed"))
        for (const auto& jr : j["removed"])
            s.removed.push_back({jr.value("instanceId", ""), jr.value("friendlyName", ""),
                                 jr.value("scope", static_cast<DWORD>(DI_REMOVEDEVICE_GLOBAL))});
}

}  // namespace sim

using namespace sim;

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND, DWORD flags) {
    ApiCall call("SetupDiGetClassDevsA", {guid ? GuidText(*guid) : "NULL", Arg(enumerator), Hex(flags)});
    if (call.Faulted()) return call.Handle<HDEVINFO>(INVALID_HANDLE_VALUE, false, call.Fault());
    Machine& m = call.M();
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    if (!guid && !allClasses) return call.Handle<HDEVINFO>(INVALID_HANDLE_VALUE, false, ERROR_INVALID_PARAMETER);
    // Device interfaces are not modelled.
    if (flags & DIGCF_DEVICEINTERFACE) return call.Handle<HDEVINFO>(INVALID_HANDLE_VALUE, false, ERROR_INVALID_FLAGS);
    const std::string wanted = guid ? GuidText(*guid) : "";
    const std::string prefix = enumerator ? UpperAscii(enumerator) + "\\" : "";
    auto list = std::make_shared<DevInfoList>();
    for (const auto& d : m.devices.devices) {
        if (!allClasses && UpperAscii(d.classGuid) != wanted) continue;
        if ((flags & DIGCF_PRESENT) && !d.present) continue;
        if (!prefix.empty() && UpperAscii(d.instanceId).compare(0, prefix.size(), prefix) != 0) continue;
        DevInfoElement e;
        e.devInst = d.devInst;
        list->elements.push_back(e);
    }
    HANDLE h = m.AddHandle("devinfo", (guid ? wanted : "all classes") + ", " + Num(list->elements.size()) +
                                          " devices", list);
    return call.Handle<HDEVINFO>(h, true);
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO h, DWORD index, PSP_DEVINFO_DATA data) {
    ApiCall call("SetupDiEnumDeviceInfo", {ArgHandle(h), Num(index)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    DevInfoList* list = FindList(m, h);
    if (!list) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (!data) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return call.Bool(FALSE, ERROR_INVALID_USER_BUFFER);
    if (index >= list->elements.size()) return call.Bool(FALSE, ERROR_NO_MORE_ITEMS);
    const DevInfoElement& e = list->elements[index];
    const Device* d = m.devices.FindDevInst(e.devInst);
    data->ClassGuid = GuidFromText(d ? d->classGuid : std::string(kPrintQueueClassGuid));
    data->DevInst = e.devInst;
    data->Reserved = index + 1;
    return call.Bool(TRUE);
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                              PBYTE buf, DWORD size, PDWORD required) {
    ApiCall call("SetupDiGetDeviceRegistryPropertyA",
                 {ArgHandle(h), ArgData(data), Num(property), ArgPtr(buf), Num(size)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    DWORD error = 0;
    const DevInfoElement* e = FindElement(m, h, data, error);
    if (!e) return call.Bool(FALSE, error);
    const Device* d = m.devices.FindDevInst(e->devInst);
    if (!d) return call.Bool(FALSE, ERROR_NO_SUCH_DEVINST);
    const std::optional<std::string>* value = nullptr;
    if (property == SPDRP_FRIENDLYNAME) value = &d->friendlyName;
    else if (property == SPDRP_DEVICEDESC) value = &d->description;
    if (!value || !*value) return call.Bool(FALSE, ERROR_INVALID_DATA);   // the device has no such property
    if (!buf && size) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    const std::string text = ToAnsi(Utf8ToWide(**value));
    const DWORD bytes = static_cast<DWORD>(text.size() + 1);
    if (required) *required = bytes;
    if (type) *type = REG_SZ;
    if (size < bytes) return call.Bool(FALSE, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buf, text.c_str(), bytes);
    return call.Bool(TRUE);
}

CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST devInst, PSTR buf, ULONG len, ULONG flags) {
    ApiCall call("CM_Get_Device_IDA", {Num(devInst), ArgPtr(buf), Num(len), Hex(flags)});
    if (call.Faulted()) return static_cast<CONFIGRET>(call.Status(static_cast<LONG>(call.Fault())));
    Machine& m = call.M();
    if (flags) return call.Value<CONFIGRET>(CR_INVALID_FLAG, "CR_INVALID_FLAG");
    if (!buf) return call.Value<CONFIGRET>(CR_INVALID_POINTER, "CR_INVALID_POINTER");
    const Device* d = m.devices.FindDevInst(devInst);
    if (!d) return call.Value<CONFIGRET>(CR_NO_SUCH_DEVNODE, "CR_NO_SUCH_DEVNODE");
    const std::string& id = d->instanceId;
    if (len < id.size()) return call.Value<CONFIGRET>(CR_BUFFER_SMALL, "CR_BUFFER_SMALL");
    // Exactly the identifier's length: copied, but with no room for the terminating zero.
    std::memcpy(buf, id.data(), id.size());
    if (len > id.size()) buf[id.size()] = '\0';
    return call.Value<CONFIGRET>(CR_SUCCESS, "CR_SUCCESS \"" + id + "\"");
}

BOOL WINAPI SetupDiSetClassInstallParamsA(HDEVINFO h, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER params,
                                          DWORD size) {
    std::string what = "NULL";
    if (params && params->InstallFunction == DIF_REMOVE && size >= sizeof(SP_REMOVEDEVICE_PARAMS)) {
        const auto* r = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(params);
        what = "{DIF_REMOVE scope " + Num(r->Scope) + " profile " + Num(r->HwProfile) + "}";
    } else if (params) {
        what = "{function " + Num(params->InstallFunction) + "}";
    }
    ApiCall call("SetupDiSetClassInstallParamsA", {ArgHandle(h), ArgData(data), what, Num(size)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    DevInfoList* list = FindList(m, h);
    if (!list) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    DWORD* flags = &list->installFlags;
    DevInfoElement* e = nullptr;
    if (data) {
        DWORD error = 0;
        e = FindElement(m, h, data, error);
        if (!e) return call.Bool(FALSE, error);
        flags = &e->installFlags;
    }
    if (!params) {   // clears them
        if (size) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
        *flags &= ~static_cast<DWORD>(DI_CLASSINSTALLPARAMS);
        if (e) e->hasRemoveParams = false;
        return call.Bool(TRUE);
    }
    if (params->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) return call.Bool(FALSE, ERROR_INVALID_USER_BUFFER);
    // Only the removal parameters are modelled.
    if (params->InstallFunction != DIF_REMOVE || size != sizeof(SP_REMOVEDEVICE_PARAMS))
        return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    const auto* r = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(params);
    if (r->Scope != DI_REMOVEDEVICE_GLOBAL && r->Scope != DI_REMOVEDEVICE_CONFIGSPECIFIC)
        return call.Bool(FALSE, ERROR_INVALID_FLAGS);
    if (e) {
        e->hasRemoveParams = true;
        e->removeParams = *r;
    }
    *flags |= DI_CLASSINSTALLPARAMS;
    return call.Bool(TRUE);
}

BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO h, PSP_DEVINFO_DATA data) {
    ApiCall call("SetupDiCallClassInstaller", {Num(function), ArgHandle(h), ArgData(data)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    if (!FindList(m, h)) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (function != DIF_REMOVE) return call.Bool(FALSE, ERROR_DI_DO_DEFAULT);   // only removal is modelled
    DWORD error = 0;
    DevInfoElement* e = FindElement(m, h, data, error);
    if (!e) return call.Bool(FALSE, error);
    auto& devices = m.devices.devices;
    auto it = devices.begin();
    while (it != devices.end() && it->devInst != e->devInst) ++it;
    if (it == devices.end()) return call.Bool(FALSE, ERROR_NO_SUCH_DEVINST);   // already removed
    if (it->removal == DeviceRemoval::Refuses) return call.Bool(FALSE, it->refuseError);
    // Without parameters the removal is global. A configuration-specific
    // one only takes the device out of one hardware profile: it stays.
    const DWORD scope = e->hasRemoveParams ? e->removeParams.Scope : DI_REMOVEDEVICE_GLOBAL;
    if (scope == DI_REMOVEDEVICE_GLOBAL) {
        if (it->removal == DeviceRemoval::RemovesNeedsReboot) e->installFlags |= DI_NEEDREBOOT;
        if (it->removal == DeviceRemoval::RemovesNeedsRestart) e->installFlags |= DI_NEEDRESTART;
        m.devices.removed.push_back({it->instanceId, it->friendlyName.value_or(""), scope});
        devices.erase(it);
    }
    return call.Bool(TRUE);
}

BOOL WINAPI SetupDiGetDeviceInstallParamsA(HDEVINFO h, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_A params) {
    ApiCall call("SetupDiGetDeviceInstallParamsA", {ArgHandle(h), ArgData(data)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    DevInfoList* list = FindList(m, h);
    if (!list) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (!params) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A)) return call.Bool(FALSE, ERROR_INVALID_USER_BUFFER);
    DWORD flags = list->installFlags;
    if (data) {
        DWORD error = 0;
        const DevInfoElement* e = FindElement(m, h, data, error);
        if (!e) return call.Bool(FALSE, error);
        flags = e->installFlags;
    }
    std::memset(params, 0, sizeof *params);
    params->cbSize = sizeof *params;
    params->Flags = flags;
    return call.Value<BOOL>(TRUE, "TRUE flags " + Hex(flags));
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO h) {
    ApiCall call("SetupDiDestroyDeviceInfoList", {ArgHandle(h)});
    if (!call.M().RemoveHandle(h, "devinfo")) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    return call.Bool(TRUE);
}

}  // extern "C"
