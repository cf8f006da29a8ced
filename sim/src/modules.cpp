// Modules: kernel32 and, inside it, IsWow64Process and
// SetDefaultDllDirectories, which exist only where the machine offers them
// and are reached only through GetProcAddress.
#include "api.h"

namespace {

const HMODULE kKernel32 = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF80000));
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

}  // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    sim::ApiCall call("GetModuleHandleA", {sim::Arg(name)});
    if (call.Faulted()) return call.Handle<HMODULE>(nullptr, false, call.Fault());
    const std::string n = Lower(name ? name : "");
    if (n == "kernel32" || n == "kernel32.dll") return call.Handle(kKernel32, true);
    return call.Handle<HMODULE>(nullptr, false, ERROR_MOD_NOT_FOUND);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    // An ordinal is passed in the low word of the pointer; no test needs one.
    const bool byOrdinal = reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
    sim::ApiCall call("GetProcAddress", {sim::Hex(reinterpret_cast<uintptr_t>(module)),
                                         byOrdinal ? sim::Num(reinterpret_cast<uintptr_t>(name)) : sim::Arg(name)});
    if (call.Faulted()) return call.Handle<FARPROC>(nullptr, false, call.Fault());
    if (module != kKernel32) return call.Handle<FARPROC>(nullptr, false, ERROR_MOD_NOT_FOUND);
    // Exported names are matched exactly.
    const sim::SystemState& sys = call.M().system;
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
