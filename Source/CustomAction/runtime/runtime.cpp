// The parts of the C++ runtime that every deliverable links in place of the
// library's own, to stay the size of a system tool.
//
// The programs never catch an exception: any exception the standard library
// throws ends the process through std::terminate, whose default handler in
// libstdc++ prints the exception's demangled type name (to a console that a
// windowless program does not have) and calls abort(). That handler brings
// the whole C++ demangler, and the library's throw helpers bring the
// exception classes and the strings they carry. Here the same errors end the
// process directly, with abort()'s exit code and nothing else run; what is
// lost is only the type name that nobody could read.
//
// Each definition below takes the place of the library's at link time: the
// linker finds the symbol here first and never pulls the archive member that
// defines it (and whatever that member needs).
#include "runtime.h"

#include <bits/functexcept.h>
#include <cstdlib>
#include <exception>
#include <new>

#include "platform/platform.h"

namespace ca {

void EndProcessOnRuntimeError() noexcept {
    // TerminateProcess and not ExitProcess: ExitProcess would still run the
    // DLL detach notifications, and with them a statically linked runtime's
    // atexit list and static destructors.
    (void)TerminateProcess(GetCurrentProcess(), kRuntimeErrorExitCode);
    std::_Exit(static_cast<int>(kRuntimeErrorExitCode));   // only if the call above returned
}

}  // namespace ca

// std::terminate's default handler: the library installs its verbose one
// by this name (and falls back to it when set_terminate is given null).
namespace __gnu_cxx {
void __verbose_terminate_handler() { ca::EndProcessOnRuntimeError(); }
}  // namespace __gnu_cxx

// The library's throw helpers (<bits/functexcept.h>): every container and
// string error of the library ends here.
namespace std {
void __throw_bad_exception() { ca::EndProcessOnRuntimeError(); }
void __throw_bad_alloc() { ca::EndProcessOnRuntimeError(); }
void __throw_bad_array_new_length() { ca::EndProcessOnRuntimeError(); }
void __throw_bad_cast() { ca::EndProcessOnRuntimeError(); }
void __throw_bad_typeid() { ca::EndProcessOnRuntimeError(); }
void __throw_logic_error(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_domain_error(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_invalid_argument(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_length_error(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_out_of_range(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_out_of_range_fmt(const char*, ...) { ca::EndProcessOnRuntimeError(); }
void __throw_runtime_error(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_range_error(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_overflow_error(const char*) { ca::EndProcessOnRuntimeError(); }
void __throw_underflow_error(const char*) { ca::EndProcessOnRuntimeError(); }
}  // namespace std

// The global allocation functions (replaceable by any program). The library's
// operator new throws std::bad_alloc when the heap is exhausted; these end the
// process there instead. No program installs a new-handler, so the library's
// retry through one has nothing to call.
void* operator new(std::size_t cb) {
    void* p = std::malloc(cb != 0 ? cb : 1);
    if (!p) ca::EndProcessOnRuntimeError();
    return p;
}
void* operator new[](std::size_t cb) { return ::operator new(cb); }
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept { return std::malloc(cb != 0 ? cb : 1); }
void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept { return std::malloc(cb != 0 ? cb : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
