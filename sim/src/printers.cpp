// Printer handles: open, read the level-2 record, purge, pause, delete (the
// queue goes once its last handle is closed and no job is left), close; and
// driver deletion per environment. The spooler answers only while its
// service runs.
#include <cstring>
#include <memory>

#include "api.h"

namespace sim {

namespace {

struct PrinterObject {
    std::u16string printer;   // empty for the print server itself
    bool server = false;
    DWORD access = 0;
};

std::vector<Printer>::iterator FindQueue(Machine& m, const std::u16string& name) {
    auto& ps = m.spooler.printers;
    for (auto it = ps.begin(); it != ps.end(); ++it)
        if (EqualNoCase(it->name, name)) return it;
    return ps.end();
}

// A deleted queue goes once nothing holds it: no handle and no job.
void RemoveIfDone(Machine& m, const std::u16string& name) {
    auto it = FindQueue(m, name);
    if (it != m.spooler.printers.end() && it->deletePending && it->openHandles <= 0 && it->jobs == 0) {
        auto& held = m.spooler.deletedSinceStart;
        bool known = false;
        for (const auto& d : held) known = known || EqualNoCase(d, it->driver);
        if (!known) held.push_back(it->driver);
        m.spooler.printers.erase(it);
    }
}

// The printer behind a handle, or null with the error to give.
Printer* Resolve(Machine& m, HANDLE h, DWORD wanted, DWORD& error, PrinterObject** object = nullptr) {
    HandleEntry* e = m.FindHandle(h, "printer");
    if (!e) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    auto* o = static_cast<PrinterObject*>(e->payload.get());
    if (object) *object = o;
    if (o->server) {
        error = ERROR_INVALID_HANDLE;   // the server handle names no queue
        return nullptr;
    }
    if ((o->access & wanted) != wanted) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto it = FindQueue(m, o->printer);
    if (it == m.spooler.printers.end()) {
        error = ERROR_INVALID_HANDLE;   // taken away by the test while open
        return nullptr;
    }
    return &*it;
}

std::string ArgHandle(HANDLE h) { return Hex(reinterpret_cast<uintptr_t>(h)); }

std::string ArgDefaults(const PRINTER_DEFAULTSA* d) {
    if (!d) return "NULL";
    return std::string("{") + (d->pDatatype ? Arg(d->pDatatype) : "NULL") + ", " + ArgPtr(d->pDevMode) + ", " +
           Hex(d->DesiredAccess) + "}";
}

std::u16string NativeEnvironment(const Machine& m) {
    return m.system.windows64Bit ? u"Windows x64" : u"Windows NT x86";
}

bool KnownEnvironment(const std::u16string& env) {
    for (const char16_t* known : {u"Windows x64", u"Windows NT x86", u"Windows IA64", u"Windows ARM64", u"Windows 4.0"})
        if (EqualNoCase(env, known)) return true;
    return false;
}

}  // namespace

bool SpoolerAnswers(const Machine& m) {
    const Service* s = m.services.Find("Spooler");
    if (!s) return false;
    if (s->state == SERVICE_RUNNING) return true;
    // A start whose pending time is over has reached RUNNING.
    return s->state == SERVICE_START_PENDING && s->startPendingMs != INFINITE && m.system.clockMs >= s->pendingUntilMs;
}

bool SpoolerProcessAlive(const Machine& m) {
    const Service* s = m.services.Find("Spooler");
    if (!s || s->state == SERVICE_STOPPED) return false;
    return !(s->state == SERVICE_STOP_PENDING && s->stopPendingMs != INFINITE && m.system.clockMs >= s->pendingUntilMs);
}

bool SpoolerHoldsDriver(const Machine& m, const std::u16string& driver) {
    if (!SpoolerProcessAlive(m)) return false;
    for (const auto& p : m.spooler.printers)
        if (EqualNoCase(p.driver, driver)) return true;
    for (const auto& d : m.spooler.deletedSinceStart)
        if (EqualNoCase(d, driver)) return true;
    return false;
}

std::vector<std::string> SpoolerHeldFiles(const Machine& m) {
    std::vector<std::string> out;
    for (const auto& d : m.spooler.drivers)
        if (!d.files.empty() && EqualNoCase(d.environment, NativeEnvironment(m)) && SpoolerHoldsDriver(m, d.name))
            out.insert(out.end(), d.files.begin(), d.files.end());
    return out;
}

}  // namespace sim

using namespace sim;

extern "C" {

BOOL WINAPI OpenPrinterA(LPSTR name, LPHANDLE out, LPPRINTER_DEFAULTSA defaults) {
    ApiCall call("OpenPrinterA", {Arg(name), ArgPtr(out), ArgDefaults(defaults)});
    // A refusal leaves no handle, and no promise about the variable.
    auto refused = [&](DWORD e) {
        if (out) *out = reinterpret_cast<HANDLE>(kLeftByFailedOpen);
        return call.Bool(FALSE, e);
    };
    if (call.Faulted()) return refused(call.Fault());
    Machine& m = call.M();
    if (!out) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (!SpoolerAnswers(m)) return refused(RPC_S_SERVER_UNAVAILABLE);
    auto obj = std::make_shared<PrinterObject>();
    obj->access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
    if (!name) {   // no name opens the print server; an empty one names no printer
        obj->server = true;
        *out = m.AddHandle("printer", "print server", obj);
        return call.Bool(TRUE);
    }
    auto it = FindQueue(m, FromAnsi(name));
    if (it == m.spooler.printers.end() || it->deletePending) return refused(ERROR_INVALID_PRINTER_NAME);
    if (it->refuseOpen) return refused(ERROR_ACCESS_DENIED);
    obj->printer = it->name;
    ++it->openHandles;
    *out = m.AddHandle("printer", WideToUtf8(it->name), obj);
    return call.Bool(TRUE);
}

BOOL WINAPI ClosePrinter(HANDLE h) {
    ApiCall call("ClosePrinter", {ArgHandle(h)});
    Machine& m = call.M();
    HandleEntry* e = m.FindHandle(h, "printer");
    if (!e) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    auto obj = std::static_pointer_cast<PrinterObject>(e->payload);
    m.RemoveHandle(h, "printer");
    if (!obj->server) {
        auto it = FindQueue(m, obj->printer);
        if (it != m.spooler.printers.end()) --it->openHandles;
        RemoveIfDone(m, obj->printer);
    }
    // The handle is gone even when the call reports a failure.
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    return call.Bool(TRUE);
}

BOOL WINAPI GetPrinterA(HANDLE h, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
    ApiCall call("GetPrinterA", {ArgHandle(h), Num(level), ArgPtr(buf), Num(cb)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    if (!SpoolerAnswers(m)) return call.Bool(FALSE, RPC_S_SERVER_UNAVAILABLE);
    DWORD error = 0;
    const Printer* p = Resolve(m, h, PRINTER_ACCESS_USE, error);
    if (!p) return call.Bool(FALSE, error);
    if (level != 2) return call.Bool(FALSE, ERROR_INVALID_LEVEL);   // only level 2 is modelled
    if (!needed) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);

    // Record first, its strings packed from the end of the buffer.
    const std::string strings[] = {ToAnsi(p->name), ToAnsi(p->port), ToAnsi(p->driver), "winprint", "RAW", ""};
    size_t total = sizeof(PRINTER_INFO_2A);
    for (const auto& s : strings) total += s.size() + 1;
    *needed = static_cast<DWORD>(total);
    if (!buf || cb < total) return call.Bool(FALSE, ERROR_INSUFFICIENT_BUFFER);

    std::memset(buf, 0, total);
    BYTE* end = buf + total;
    auto put = [&](const std::string& s) {
        end -= s.size() + 1;
        std::memcpy(end, s.c_str(), s.size() + 1);
        return reinterpret_cast<LPSTR>(end);
    };
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buf);
    info->pPrinterName = put(strings[0]);
    info->pPortName = put(strings[1]);
    info->pDriverName = put(strings[2]);
    info->pPrintProcessor = put(strings[3]);
    info->pDatatype = put(strings[4]);
    info->pShareName = info->pComment = info->pLocation = info->pSepFile = info->pParameters = put(strings[5]);
    info->Attributes = PRINTER_ATTRIBUTE_LOCAL;
    info->Priority = 1;
    info->Status = (p->paused ? PRINTER_STATUS_PAUSED : 0) | (p->deletePending ? PRINTER_STATUS_PENDING_DELETION : 0);
    info->cJobs = p->jobs;
    return call.Bool(TRUE);
}

BOOL WINAPI SetPrinterA(HANDLE h, DWORD level, LPBYTE buf, DWORD command) {
    ApiCall call("SetPrinterA", {ArgHandle(h), Num(level), ArgPtr(buf), Num(command)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    if (!SpoolerAnswers(m)) return call.Bool(FALSE, RPC_S_SERVER_UNAVAILABLE);
    DWORD error = 0;
    Printer* p = Resolve(m, h, PRINTER_ACCESS_ADMINISTER, error);
    if (!p) return call.Bool(FALSE, error);
    if (command != 0 && level != 0) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    // Changing the printer's records is not modelled; only the commands are.
    if (level != 0) return call.Bool(FALSE, ERROR_INVALID_LEVEL);
    switch (command) {
    case PRINTER_CONTROL_PURGE: p->jobs = 0; break;
    case PRINTER_CONTROL_PAUSE: p->paused = true; break;
    case PRINTER_CONTROL_RESUME: p->paused = false; break;
    case PRINTER_CONTROL_SET_STATUS: break;
    default: return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    }
    return call.Bool(TRUE);
}

BOOL WINAPI DeletePrinter(HANDLE h) {
    ApiCall call("DeletePrinter", {ArgHandle(h)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    if (!SpoolerAnswers(m)) return call.Bool(FALSE, RPC_S_SERVER_UNAVAILABLE);
    DWORD error = 0;
    Printer* p = Resolve(m, h, DELETE, error);
    if (!p) return call.Bool(FALSE, error);
    if (p->deletePending) return call.Bool(FALSE, ERROR_PRINTER_DELETED);
    // Hidden from now on; gone when its last handle closes and no job is left.
    p->deletePending = true;
    return call.Bool(TRUE);
}

BOOL WINAPI DeletePrinterDriverExA(LPSTR server, LPSTR environment, LPSTR driver, DWORD deleteFlag,
                                   DWORD versionFlag) {
    ApiCall call("DeletePrinterDriverExA",
                 {Arg(server), Arg(environment), Arg(driver), Hex(deleteFlag), Num(versionFlag)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Machine& m = call.M();
    if (server && *server) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);   // this machine serves only itself
    if (!SpoolerAnswers(m)) return call.Bool(FALSE, RPC_S_SERVER_UNAVAILABLE);
    if (!driver || !*driver) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (deleteFlag & ~static_cast<DWORD>(DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES))
        return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    const std::u16string env = environment ? FromAnsi(environment) : NativeEnvironment(m);
    if (!KnownEnvironment(env)) return call.Bool(FALSE, ERROR_INVALID_ENVIRONMENT);
    const std::u16string name = FromAnsi(driver);
    auto& drivers = m.spooler.drivers;
    auto found = drivers.end();
    for (auto it = drivers.begin(); it != drivers.end(); ++it)
        if (EqualNoCase(it->name, name) && EqualNoCase(it->environment, env)) found = it;
    if (found == drivers.end()) return call.Bool(FALSE, ERROR_UNKNOWN_PRINTER_DRIVER);
    // The queues of this machine use the driver of its own environment, and
    // hold it until they are gone (a deleted queue with a handle open too);
    // the spooler keeps a deleted queue's driver loaded until it restarts.
    if (EqualNoCase(env, NativeEnvironment(m)) && SpoolerHoldsDriver(m, name))
        return call.Bool(FALSE, ERROR_PRINTER_DRIVER_IN_USE);
    drivers.erase(found);
    return call.Bool(TRUE);
}

}  // extern "C"
