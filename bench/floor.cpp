// The C++ floor: the job of floor.c with std::string and std::vector, as
// every deliverable uses them, and the deliverables' compile and link flags.
#include <windows.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const DWORD cchNeeded = GetEnvironmentVariableA("SystemRoot", nullptr, 0);
    if (cchNeeded == 0) return 1;
    std::vector<char> buffer(cchNeeded);
    if (GetEnvironmentVariableA("SystemRoot", buffer.data(), cchNeeded) != cchNeeded - 1) return 1;
    const std::string strPath = std::string(buffer.data()) + "\\inf";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &hKey) != ERROR_SUCCESS) return 2;
    RegCloseKey(hKey);
    return GetFileAttributesA(strPath.c_str()) == INVALID_FILE_ATTRIBUTES ? 3 : 0;
}
