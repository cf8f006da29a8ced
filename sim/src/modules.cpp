// Modules: kernel32 and, inside it, IsWow64Process and
// SetDefaultDllDirectories; setupapi, which a program loads, and inside it
// SetupWriteTextLog (sim/src/setuplog.cpp). Those three exist only where the
// machine offers them and are reached only through GetProcAddress.
#include "api.h"

namespace {

const HMODULE kKernel32 = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF80000));
const HMODULE kSetupApi = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF70000));
const char kSetupApiName[] = "setupapi.dll";
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

extern "C" BOOL WINAPI SimIsWow64Process(HANDLE process, PBOOL wow64) {
    sim::ApiCall call("IsWow64Process", {sim::Hex(reinterpret_cast<uintptr_t>(process)), sim::ArgPtr(wow64)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (process != kCurrentProcess) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (!wow64) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    const sim::SystemState& sys = call.M().system;
    *wow64 = (sys.windows64Bit && sys.process32Bit) ? TRUE : FALSE;
    return call.Value<BOOL>(TRUE, *wow64 ? "TRUE wow64" : "TRUE native");
}

// The flags SetDefaultDllDirectories takes; any other bit, or none, is refused.
const DWORD kDllSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                              LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

extern "C" BOOL WINAPI SimSetDefaultDllDirectories(DWORD flags) {
    sim::ApiCall call("SetDefaultDllDirectories", {sim::Hex(flags)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (flags == 0 || (flags & ~kDllSearchFlags) != 0) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    // The search holds for the rest of the process's life; a later call replaces it.
    call.M().process.defaultDllDirectories = flags;
    return call.Bool(TRUE);
}

// Whether the program holds setupapi.dll loaded.
bool SetupApiLoaded(const sim::Machine& m) {
    const auto it = m.process.libraryLoads.find(kSetupApiName);
    return it != m.process.libraryLoads.end() && it->second > 0;
}

// setupapi.dll by its name, with or without the extension, or by its full
// path in the system folder (which a 32-bit program's redirector maps to
// SysWOW64's twin; the machine keeps one setupapi for both). setupapi is
// one of the system's known DLLs, so a bare name finds the system folder's
// whatever the search order.
bool NamesSetupApi(const sim::Machine& m, const std::string& lowerName) {
    if (lowerName == "setupapi" || lowerName == kSetupApiName) return true;
    return lowerName == Lower(m.system.windowsDirectory + "\\system32\\" + kSetupApiName);
}

}  // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    sim::ApiCall call("GetModuleHandleA", {sim::Arg(name)});
    if (call.Faulted()) return call.Handle<HMODULE>(nullptr, false, call.Fault());
    const std::string n = Lower(name ? name : "");
    if (n == "kernel32" || n == "kernel32.dll") return call.Handle(kKernel32, true);
    if ((n == "setupapi" || n == kSetupApiName) && SetupApiLoaded(call.M())) return call.Handle(kSetupApi, true);
    return call.Handle<HMODULE>(nullptr, false, ERROR_MOD_NOT_FOUND);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    sim::ApiCall call("LoadLibraryA", {sim::Arg(name)});
    if (call.Faulted()) return call.Handle<HMODULE>(nullptr, false, call.Fault());
    if (!name) return call.Handle<HMODULE>(nullptr, false, ERROR_INVALID_PARAMETER);
    if (!NamesSetupApi(call.M(), Lower(name))) return call.Handle<HMODULE>(nullptr, false, ERROR_MOD_NOT_FOUND);
    ++call.M().process.libraryLoads[kSetupApiName];
    return call.Handle(kSetupApi, true);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    sim::ApiCall call("FreeLibrary", {sim::Hex(reinterpret_cast<uintptr_t>(module))});
    // kernel32 is never unloaded from under its process; a module that was
    // never loaded cannot be freed.
    if (module == kKernel32) return call.Bool(TRUE);
    if (module != kSetupApi || !SetupApiLoaded(call.M())) {
        call.M().Misuse("FreeLibrary of a module the program does not hold loaded");
        return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    }
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    --call.M().process.libraryLoads[kSetupApiName];
    return call.Bool(TRUE);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    // An ordinal is passed in the low word of the pointer; no test needs one.
    const bool byOrdinal = reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
    sim::ApiCall call("GetProcAddress", {sim::Hex(reinterpret_cast<uintptr_t>(module)),
                                         byOrdinal ? sim::Num(reinterpret_cast<uintptr_t>(name)) : sim::Arg(name)});
    if (call.Faulted()) return call.Handle<FARPROC>(nullptr, false, call.Fault());
    const sim::SystemState& sys = call.M().system;
    if (module == kSetupApi && SetupApiLoaded(call.M())) {
        if (!byOrdinal && std::string(name) == "SetupWriteTextLog" && sys.hasSetupWriteTextLog)
            return call.Handle(reinterpret_cast<FARPROC>(&SimSetupWriteTextLog), true);
        return call.Handle<FARPROC>(nullptr, false, ERROR_PROC_NOT_FOUND);
    }
    if (module != kKernel32) return call.Handle<FARPROC>(nullptr, false, ERROR_MOD_NOT_FOUND);
    // Exported names are matched exactly.
    if (!byOrdinal && std::string(name) == "IsWow64Process" && sys.hasIsWow64Process)
        return call.Handle(reinterpret_cast<FARPROC>(&SimIsWow64Process), true);
    if (!byOrdinal && std::string(name) == "SetDefaultDllDirectories" && sys.hasSetDefaultDllDirectories)
        return call.Handle(reinterpret_cast<FARPROC>(&SimSetDefaultDllDirectories), true);
    return call.Handle<FARPROC>(nullptr, false, ERROR_PROC_NOT_FOUND);
}

HANDLE WINAPI GetCurrentProcess(void) {
    // A pseudo handle: nothing to close, nothing to account for.
    return kCurrentProcess;
}
}  // extern "C"
