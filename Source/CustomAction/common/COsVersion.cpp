// The OS probe. A 64-bit program runs only on 64-bit Windows; a 32-bit one
// asks whether it runs under WOW64. IsWow64Process is looked up at run
// time, so the program still loads where kernel32 lacks it.
#include "COsVersion.h"

namespace {

const char* const kVersionNames[11] = {
    "Error", "Windows 95", "Windows 98", "Windows Me", "NT3.51", "NT4.0",
    "Windows 2000", "Windows XP", "Windows Server 2003", "Windows Vista", "Windows 7",
};

#if !CA_IS_64BIT_PROGRAM
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
#endif

}  // namespace

COsVersion::COsVersion() : m_nVersion(0), m_VersionInfo() {
    for (int i = 0; i < 11; ++i) m_strVersionName[i] = kVersionNames[i];
}

COsVersion::~COsVersion() = default;

int COsVersion::Is64BitWindows() {
#if CA_IS_64BIT_PROGRAM
    return 1;
#else
    BOOL bWow64 = FALSE;
    const HMODULE hKernel = GetModuleHandleA("kernel32");
    const FARPROC proc = hKernel ? GetProcAddress(hKernel, "IsWow64Process") : nullptr;
    if (proc) {
        // Through the generic function pointer type, as the lookup hands it out.
        const auto fnIsWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(proc));
        (void)fnIsWow64Process(GetCurrentProcess(), &bWow64);
    }
    return bWow64 ? 1 : 0;
#endif
}
