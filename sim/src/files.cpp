// Files of the simulated machine.
#include "api.h"
#include "persist.h"

namespace sim {

FilesState::~FilesState() = default;
OpenFile::~OpenFile() = default;

void SaveFiles(const FilesState&, Json& j) { j = Json::object(); }
void LoadFiles(FilesState&, const Json&) {}

}  // namespace sim

// Declared now so that product code compiles against them; the model of the
// disk follows.
extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR p, LPWIN32_FIND_DATAA) {
    sim::ApiCall call("FindFirstFileA", {sim::Arg(p)});
    return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, call.Faulted() ? call.Fault() : ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI FindNextFileA(HANDLE, LPWIN32_FIND_DATAA) {
    sim::ApiCall call("FindNextFileA", {});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI FindClose(HANDLE) {
    sim::ApiCall call("FindClose", {});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI DeleteFileA(LPCSTR p) {
    sim::ApiCall call("DeleteFileA", {sim::Arg(p)});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI RemoveDirectoryA(LPCSTR p) {
    sim::ApiCall call("RemoveDirectoryA", {sim::Arg(p)});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI CreateDirectoryA(LPCSTR p, LPSECURITY_ATTRIBUTES) {
    sim::ApiCall call("CreateDirectoryA", {sim::Arg(p)});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI CopyFileA(LPCSTR a, LPCSTR b, BOOL) {
    sim::ApiCall call("CopyFileA", {sim::Arg(a), sim::Arg(b)});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
DWORD WINAPI GetFileAttributesA(LPCSTR p) {
    sim::ApiCall call("GetFileAttributesA", {sim::Arg(p)});
    return call.Handle<DWORD>(INVALID_FILE_ATTRIBUTES, false, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI GetFileAttributesExA(LPCSTR p, GET_FILEEX_INFO_LEVELS, LPVOID) {
    sim::ApiCall call("GetFileAttributesExA", {sim::Arg(p)});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI SetFileAttributesA(LPCSTR p, DWORD) {
    sim::ApiCall call("SetFileAttributesA", {sim::Arg(p)});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
HANDLE WINAPI CreateFileA(LPCSTR p, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    sim::ApiCall call("CreateFileA", {sim::Arg(p)});
    return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
    sim::ApiCall call("ReadFile", {});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
    sim::ApiCall call("WriteFile", {});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}
DWORD WINAPI GetFileSize(HANDLE, LPDWORD) {
    sim::ApiCall call("GetFileSize", {});
    return call.Handle<DWORD>(INVALID_FILE_SIZE, false, ERROR_CALL_NOT_IMPLEMENTED);
}
BOOL WINAPI GetFileSizeEx(HANDLE, PLARGE_INTEGER) {
    sim::ApiCall call("GetFileSizeEx", {});
    return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
}

}  // extern "C"
