// prefsweep root parent-path [name]
//
// Removes <root>\<parent-path>\<name> (default "Lumacrest", the settings
// utility's key) with everything below it, in the 64-bit view. The exit
// code is 0 or the Win32 code of the first registry call that failed.
#include "prefsweep.h"

#include "platform/mbstring.h"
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
    // Without a root and a parent path there is nothing named to remove.
    if (argc < 3 || !argv || !argv[1] || !argv[2]) return 0;
    const char* pszRoot = argv[1];
    const char* pszParent = argv[2];
    const char* pszTarget = (argc > 3 && argv[3] && argv[3][0] != '\0') ? argv[3] : kDefaultTarget;

    const HKEY hRoot = IsCurrentUserRoot(pszRoot) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    CUniqueKey parent;
    if (RegOpenKeyExA(hRoot, pszParent, 0, kParentAccess, parent.Put()) != ERROR_SUCCESS) return 0;
    return static_cast<int>(DeleteKeyTree(parent.Get(), pszTarget));
}
