// The service control manager: installed services as small state machines.
// A start or stop passes through its pending state for the virtual time the
// test gave it (or forever); a test may also have the request refused.
#include <memory>
#include <stdexcept>

#include "api.h"
#include "persist.h"

namespace sim {

namespace {

std::string Upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

struct ScmObject {
    DWORD access = 0;
};

struct ServiceObject {
    std::string name;
    DWORD access = 0;
};

const char* StateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED: return "STOPPED";
        case SERVICE_START_PENDING: return "START_PENDING";
        case SERVICE_STOP_PENDING: return "STOP_PENDING";
        case SERVICE_RUNNING: return "RUNNING";
        case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
        case SERVICE_PAUSED: return "PAUSED";
        default: return "UNKNOWN";
    }
}

// Every manager call takes a little virtual time.
void Spend(Machine& m) { m.system.AdvanceClock(m.services.callCostMs); }

// A pending state ends once the clock has reached its end.
void Settle(Service& s, ULONGLONG now) {
    if (s.state == SERVICE_START_PENDING && s.startPendingMs != INFINITE && now >= s.pendingUntilMs)
        s.state = SERVICE_RUNNING;
    else if (s.state == SERVICE_STOP_PENDING && s.stopPendingMs != INFINITE && now >= s.pendingUntilMs)
        s.state = SERVICE_STOPPED;
}

void Enter(Service& s, DWORD pending, DWORD duration, ULONGLONG now) {
    s.state = pending;
    s.pendingUntilMs = duration == INFINITE ? 0 : now + duration;
    Settle(s, now);
}

void Fill(const Service& s, LPSERVICE_STATUS status) {
    *status = SERVICE_STATUS{};
    status->dwServiceType = s.type;
    status->dwCurrentState = s.state;
    status->dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    const bool pending = s.state == SERVICE_START_PENDING || s.state == SERVICE_STOP_PENDING;
    status->dwCheckPoint = pending ? 1 : 0;
    status->dwWaitHint = pending ? 2000 : 0;
}

// The service behind a handle, or null (with the error to give).
Service* Resolve(Machine& m, SC_HANDLE h, DWORD wanted, DWORD& error, ServiceObject** object = nullptr) {
    HandleEntry* e = m.FindHandle(reinterpret_cast<HANDLE>(h), "service");
    if (!e) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    auto* o = static_cast<ServiceObject*>(e->payload.get());
    if (object) *object = o;
    if ((o->access & wanted) != wanted) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    Service* s = m.services.Find(o->name);
    if (!s) {
        error = ERROR_SERVICE_DOES_NOT_EXIST;   // removed while the handle was open
        return nullptr;
    }
    Settle(*s, m.system.clockMs);
    return s;
}

// A service handle's generic rights become the service's own, as the
// service manager maps them when it opens the service.
DWORD MapServiceRights(DWORD access) {
    DWORD mapped = access & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (access & GENERIC_READ)
        mapped |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                  SERVICE_ENUMERATE_DEPENDENTS;
    if (access & GENERIC_WRITE) mapped |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
    if (access & GENERIC_EXECUTE)
        mapped |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
    if (access & GENERIC_ALL) mapped |= SERVICE_ALL_ACCESS;
    return mapped;
}

std::string ArgHandle(SC_HANDLE h) { return Hex(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

Service* ServicesState::Find(const std::string& name) {
    for (auto& s : services)
        if (Upper(s.name) == Upper(name)) return &s;
    return nullptr;
}

const Service* ServicesState::Find(const std::string& name) const {
    return const_cast<ServicesState*>(this)->Find(name);
}

Service& ServicesState::Add(const std::string& name, DWORD state) {
    Remove(name);
    Service s;
    s.name = name;
    s.state = state;
    services.push_back(s);
    return services.back();
}

bool ServicesState::Remove(const std::string& name) {
    for (auto it = services.begin(); it != services.end(); ++it)
        if (Upper(it->name) == Upper(name)) {
            services.erase(it);
            return true;
        }
    return false;
}

Service& ServicesState::Spooler() {
    if (Service* s = Find("Spooler")) return *s;
    return Add("Spooler");
}

void SaveServices(const ServicesState& s, Json& j) {
    j = Json::object();
    j["callCostMs"] = s.callCostMs;
    Json list = Json::array();
    for (const auto& v : s.services) {
        Json jv;
        jv["name"] = v.name;
        jv["state"] = StateName(v.state);
        jv["startPendingMs"] = v.startPendingMs;
        jv["stopPendingMs"] = v.stopPendingMs;
        if (v.refuseStart) jv["refuseStart"] = v.refuseStart;
        if (v.refuseStop) jv["refuseStop"] = v.refuseStop;
        if (v.state == SERVICE_START_PENDING || v.state == SERVICE_STOP_PENDING)
            jv["pendingUntil"] = FormatLocalTime(v.pendingUntilMs);
        list.push_back(jv);
    }
    j["services"] = list;
}

void LoadServices(ServicesState& s, const Json& j) {
    if (j.contains("callCostMs")) s.callCostMs = j["callCostMs"].get<DWORD>();
    if (!j.contains("services")) return;
    s.services.clear();
    for (const auto& jv : j["services"]) {
        const std::string stateText = jv.value("state", "RUNNING");
        DWORD state = 0;
        for (DWORD k = SERVICE_STOPPED; k <= SERVICE_PAUSED; ++k)
            if (stateText == StateName(k)) state = k;
        if (!state) throw std::runtime_error("unknown service state " + stateText);
        Service& v = s.Add(jv.value("name", ""), state);
        v.startPendingMs = jv.value("startPendingMs", 0u);
        v.stopPendingMs = jv.value("stopPendingMs", 0u);
        v.refuseStart = jv.value("refuseStart", 0u);
        v.refuseStop = jv.value("refuseStop", 0u);
        if (jv.contains("pendingUntil")) v.pendingUntilMs = ParseLocalTime(jv["pendingUntil"].get<std::string>());
    }
}

}  // namespace sim

using namespace sim;

extern "C" {

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    ApiCall call("OpenSCManagerA", {Arg(machine), Arg(database), Hex(access)});
    Machine& m = call.M();
    Spend(m);
    if (call.Faulted()) return call.Handle<SC_HANDLE>(nullptr, false, call.Fault());
    if (machine && *machine) return call.Handle<SC_HANDLE>(nullptr, false, ERROR_ACCESS_DENIED);   // local only
    if (database && Upper(database) != Upper(SERVICES_ACTIVE_DATABASEA))
        return call.Handle<SC_HANDLE>(nullptr, false, ERROR_INVALID_NAME);
    auto object = std::make_shared<ScmObject>();
    object->access = access;
    HANDLE h = m.AddHandle("scm", "service control manager", object);
    return call.Handle(reinterpret_cast<SC_HANDLE>(h), true);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    ApiCall call("OpenServiceA", {ArgHandle(manager), Arg(name), Hex(access)});
    Machine& m = call.M();
    Spend(m);
    if (call.Faulted()) return call.Handle<SC_HANDLE>(nullptr, false, call.Fault());
    if (!m.FindHandle(reinterpret_cast<HANDLE>(manager), "scm"))
        return call.Handle<SC_HANDLE>(nullptr, false, ERROR_INVALID_HANDLE);
    if (!name || !*name) return call.Handle<SC_HANDLE>(nullptr, false, ERROR_INVALID_NAME);
    const Service* s = m.services.Find(name);
    if (!s) return call.Handle<SC_HANDLE>(nullptr, false, ERROR_SERVICE_DOES_NOT_EXIST);
    auto object = std::make_shared<ServiceObject>();
    object->name = s->name;
    object->access = MapServiceRights(access);
    HANDLE h = m.AddHandle("service", s->name, object);
    return call.Handle(reinterpret_cast<SC_HANDLE>(h), true);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    ApiCall call("QueryServiceStatus", {ArgHandle(service), ArgPtr(status)});
    Machine& m = call.M();
    Spend(m);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    // A missing record is refused before the handle's rights are looked at.
    if (!status) return call.Bool(FALSE, ERROR_INVALID_ADDRESS);
    DWORD error = 0;
    Service* s = Resolve(m, service, SERVICE_QUERY_STATUS, error);
    if (!s) return call.Bool(FALSE, error);
    Fill(*s, status);
    return call.Value<BOOL>(TRUE, std::string("TRUE ") + StateName(s->state));
}

BOOL WINAPI StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
    ApiCall call("StartServiceA", {ArgHandle(service), Num(argc), ArgPtr(argv)});
    Machine& m = call.M();
    Spend(m);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    DWORD error = 0;
    Service* s = Resolve(m, service, SERVICE_START, error);
    if (!s) return call.Bool(FALSE, error);
    if (s->state != SERVICE_STOPPED) return call.Bool(FALSE, ERROR_SERVICE_ALREADY_RUNNING);
    if (s->refuseStart) return call.Bool(FALSE, s->refuseStart);
    ++s->starts;
    // A fresh spooler process has loaded only the drivers its queues use.
    if (Upper(s->name) == "SPOOLER") m.spooler.deletedSinceStart.clear();
    Enter(*s, SERVICE_START_PENDING, s->startPendingMs, m.system.clockMs);
    return call.Bool(TRUE);
}

BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    ApiCall call("ControlService", {ArgHandle(service), Num(control), ArgPtr(status)});
    Machine& m = call.M();
    Spend(m);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE)
        return call.Bool(FALSE, ERROR_INVALID_SERVICE_CONTROL);
    if (!status) return call.Bool(FALSE, ERROR_INVALID_ADDRESS);
    DWORD error = 0;
    Service* s = Resolve(m, service, control == SERVICE_CONTROL_STOP ? SERVICE_STOP : SERVICE_INTERROGATE, error);
    if (!s) return call.Bool(FALSE, error);
    // The latest status comes back with the documented refusals too.
    Fill(*s, status);
    if (s->state == SERVICE_STOPPED) return call.Bool(FALSE, ERROR_SERVICE_NOT_ACTIVE);
    if (s->state != SERVICE_RUNNING && s->state != SERVICE_PAUSED)
        return call.Bool(FALSE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    if (control == SERVICE_CONTROL_INTERROGATE) return call.Bool(TRUE);
    if (s->refuseStop) return call.Bool(FALSE, s->refuseStop);
    ++s->stops;
    Enter(*s, SERVICE_STOP_PENDING, s->stopPendingMs, m.system.clockMs);
    Fill(*s, status);
    return call.Bool(TRUE);
}

// The handle goes in any case; an injected fault only changes the answer.
BOOL WINAPI CloseServiceHandle(SC_HANDLE h) {
    ApiCall call("CloseServiceHandle", {ArgHandle(h)});
    Machine& m = call.M();
    Spend(m);
    HandleEntry* e = m.FindHandle(reinterpret_cast<HANDLE>(h));
    if (!e || (e->kind != "scm" && e->kind != "service")) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    m.RemoveHandle(reinterpret_cast<HANDLE>(h));
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    return call.Bool(TRUE);
}

}  // extern "C"
