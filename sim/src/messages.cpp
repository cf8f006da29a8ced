// System message texts: FormatMessageA from the system table, in English,
// for the codes the machine itself gives. Each text ends with a line
// break, as Windows keeps them. And the debugger's channel,
// OutputDebugStringA, whose strings the journal keeps.
#include <cstring>

#include "api.h"

namespace {

struct Message {
    DWORD code;
    const char* text;
};

const Message kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {18, "There are no more files.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {124, "The system call level is not correct.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {170, "The requested resource is in use.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {203, "The system could not find the environment option that was entered.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {1010, "The configuration registry key is invalid.\r\n"},
    {1053, "The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, "An instance of the service is already running.\r\n"},
    {1058, "The service cannot be started, either because it is disabled or because it has no enabled devices "
           "associated with it.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1061, "The service cannot accept control messages at this time.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
    {1797, "The printer driver is unknown.\r\n"},
    {1801, "The printer name is invalid.\r\n"},
    {3000, "The specified print monitor is unknown.\r\n"},
    {3001, "The specified printer driver is currently in use.\r\n"},
};

}  // namespace

extern "C" DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer,
                                       DWORD size, va_list* arguments) {
    sim::ApiCall call("FormatMessageA", {sim::Hex(flags), sim::ArgPtr(source), sim::Num(id), sim::Hex(language),
                                         sim::ArgPtr(buffer), sim::Num(size), sim::ArgPtr(arguments)});
    if (call.Faulted()) return call.Handle<DWORD>(0, false, call.Fault());
    // Only the system table, into the caller's buffer.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER)))
        return call.Handle<DWORD>(0, false, ERROR_INVALID_PARAMETER);
    if (!buffer) return call.Handle<DWORD>(0, false, ERROR_INVALID_PARAMETER);
    const char* text = nullptr;
    for (const auto& m : kMessages)
        if (m.code == id) text = m.text;
    if (!text) return call.Handle<DWORD>(0, false, ERROR_MR_MID_NOT_FOUND);
    // A text with inserts (%1) takes them from the arguments unless told to
    // leave them as they are; without arguments Windows would read whatever
    // the missing list points at: the call fails here instead.
    if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && !arguments) {
        for (const char* p = text; *p; ++p)
            if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') return call.Handle<DWORD>(0, false, ERROR_INVALID_PARAMETER);
    }
    const size_t length = std::strlen(text);
    if (size < length + 1) return call.Handle<DWORD>(0, false, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text, length + 1);
    return call.Value(static_cast<DWORD>(length), sim::Num(static_cast<int64_t>(length)));
}

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
    sim::ApiCall call("OutputDebugStringA", {sim::Arg(text)});
    if (call.Faulted()) {
        // No debugger took it: the string is lost, the error stays behind.
        (void)call.Handle<int>(0, false, call.Fault());
        return;
    }
    (void)call.Value(0, "shown");
}
