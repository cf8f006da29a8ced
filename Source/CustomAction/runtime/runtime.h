// How a deliverable ends when the C++ runtime gives up: an allocation that
// cannot be met, a length past a container's limit, std::terminate.
#pragma once

namespace ca {

// The exit code of a process ended by a runtime error: the code that the C
// runtime's abort() gives, which is how these programs ended before.
constexpr unsigned kRuntimeErrorExitCode = 3;

// Ends the current process at once with kRuntimeErrorExitCode. Nothing more
// runs: no atexit handler, no static destructor, no DLL detach notification,
// no message box, so a half-done job is left as it stands and the installer
// sees a failed action.
[[noreturn]] void EndProcessOnRuntimeError() noexcept;

}  // namespace ca
