// The start of every program.
#include "platform/programentry.h"

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

}  // namespace

void RestrictDllSearchToSystemFolder() {
    const HMODULE hKernel = GetModuleHandleA("kernel32");
    const FARPROC proc = hKernel ? GetProcAddress(hKernel, "SetDefaultDllDirectories") : nullptr;
    if (!proc) return;
    // Through the generic function pointer type, as the lookup hands it out.
    const auto fnSetDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(proc));
    (void)fnSetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

int RunProgramEntry(int (*pfnRun)(int, char**), int argc, char** argv) {
    RestrictDllSearchToSystemFolder();
    return pfnRun(argc, argv);
}
