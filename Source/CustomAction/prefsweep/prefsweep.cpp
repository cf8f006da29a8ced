// prefsweep root parent-path [name]
//
// Removes <root>\<parent-path>\<name> (default "Lumacrest", the settings
// utility's key) with everything below it, in the 64-bit view. The exit
// code is 0 or the Win32 code of the first registry call that failed.
#include "prefsweep.h"

#include "platform/mbstring.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

constexpr char kDefaultTarget[] = "Lumacrest";
// KEY_ALL_ACCESS in the 64-bit view, where the settings utility keeps its key.
constexpr REGSAM kParentAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
// Enough to list a key's children and delete the key itself.
constexpr REGSAM kTreeAccess = DELETE | KEY_ENUMERATE_SUB_KEYS;
// A key name holds at most 255 characters.
constexpr DWORD kNameBufferSize = 256;

// "HKCU" without regard to letter case; a double-byte character never
// equals one of its letters, and its trail byte is never folded.
bool IsCurrentUserRoot(const char* psz) { return MbEqualNoCaseDoubleByteExact(psz, "hkcu"); }

}  // namespace

LONG DeleteKeyTree(HKEY hParent, const char* pszName) {
    if (!pszName || lstrlenA(pszName) == 0) return ERROR_BADKEY;
    CUniqueKey key;
    const LONG rcOpen = RegOpenKeyExA(hParent, pszName, 0, kTreeAccess, key.Put());
    if (rcOpen != ERROR_SUCCESS) return rcOpen;

    char szChild[kNameBufferSize];
    for (;;) {
        // Always index 0: each child removed moves the next one there.
        DWORD cchChild = kNameBufferSize;
        const LONG rcEnum = RegEnumKeyExA(key.Get(), 0, szChild, &cchChild, nullptr, nullptr, nullptr, nullptr);
        if (rcEnum == ERROR_NO_MORE_ITEMS) return RegDeleteKeyA(hParent, pszName);
        if (rcEnum != ERROR_SUCCESS) return rcEnum;
        szChild[kNameBufferSize - 1] = '\0';
        const LONG rcChild = DeleteKeyTree(key.Get(), szChild);
        if (rcChild != ERROR_SUCCESS) return rcChild;
    }
}

int RunPrefSweep(int argc, char** argv) {
    TraceStart("prefsweep", argc, argv);
    // Without a root and a parent path there is nothing named to remove.
    if (argc < 3 || !argv || !argv[1] || !argv[2]) {
        Trace("wants a root and a parent path, got %d arguments: nothing done", argc - 1);
        return TraceExit(0);
    }
    const char* pszRoot = argv[1];
    const char* pszParent = argv[2];
    const char* pszTarget = (argc > 3 && argv[3] && argv[3][0] != '\0') ? argv[3] : kDefaultTarget;

    const bool bCurrentUser = IsCurrentUserRoot(pszRoot);
    const HKEY hRoot = bCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const char* pszRootName = bCurrentUser ? "HKCU" : "HKLM";
    CUniqueKey parent;
    const LONG rcOpen = RegOpenKeyExA(hRoot, pszParent, 0, kParentAccess, parent.Put());
    TraceStatus(rcOpen, "open %s\\%s (64-bit view)", pszRootName, pszParent);
    if (rcOpen != ERROR_SUCCESS) return TraceExit(0);
    const LONG rcDelete = DeleteKeyTree(parent.Get(), pszTarget);
    TraceStatus(rcDelete, "delete \"%s\" below it with its subtree", pszTarget);
    return TraceExit(static_cast<int>(rcDelete));
}
