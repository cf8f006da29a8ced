// The programs' trace lines, and their copies in SetupAPI's application
// log; see trace.h.
#include "platform/trace.h"

#include <cstdarg>

#include "platform/traceline.h"

namespace {

// Set once at the start of a run: one program per process.
const char* g_pszProgram = "?";

// SetupWriteTextLog as setupapi exports it. It takes a printf format, so it
// has the C calling convention on x86 too, the default of this pointer.
using SetupWriteTextLogFn = VOID (*)(SP_LOG_TOKEN, DWORD, DWORD, PCSTR, ...);

// setupapi.dll as TraceStart loaded it, and its SetupWriteTextLog: both
// null before TraceStart, after TraceExit, and where setupapi has no such
// export.
HMODULE g_hSetupApi = nullptr;
SetupWriteTextLogFn g_pfnWriteTextLog = nullptr;

void AppendToLine(void* pContext, const char* p, size_t cch) { static_cast<CTraceLine*>(pContext)->Append(p, cch); }

void AppendFormatted(CTraceLine& line, const char* pszFormat, va_list args) {
    FormatTextTo(AppendToLine, &line, pszFormat, args);
}

void CloseApplicationLog() {
    g_pfnWriteTextLog = nullptr;
    if (!g_hSetupApi) return;
    (void)FreeLibrary(g_hSetupApi);
    g_hSetupApi = nullptr;
}

// Loads setupapi.dll by its full path in the system folder (no search: the
// folder only administrators can write), and finds SetupWriteTextLog in it.
// Anything that fails leaves the log closed and the last error as it was.
void OpenApplicationLog() {
    const DWORD dwSaved = GetLastError();
    CloseApplicationLog();
    static const char kFileName[] = "\\setupapi.dll";
    char szPath[MAX_PATH];
    const UINT cchFolder = GetSystemDirectoryA(szPath, MAX_PATH);
    if (cchFolder > 0 && cchFolder + sizeof kFileName <= MAX_PATH) {
        for (size_t i = 0; i < sizeof kFileName; ++i) szPath[cchFolder + i] = kFileName[i];   // with its zero
        g_hSetupApi = LoadLibraryA(szPath);
        const FARPROC proc = g_hSetupApi ? GetProcAddress(g_hSetupApi, "SetupWriteTextLog") : nullptr;
        if (proc) {
            // Through the generic function pointer type, as the lookup hands it out.
            g_pfnWriteTextLog = reinterpret_cast<SetupWriteTextLogFn>(reinterpret_cast<void (*)()>(proc));
        } else {
            CloseApplicationLog();
        }
    }
    SetLastError(dwSaved);
}

DWORD EventLevel(TraceLevel level) {
    switch (level) {
        case TraceLevel::Error: return TXTLOG_ERROR;
        case TraceLevel::Warning: return TXTLOG_WARNING;
        case TraceLevel::Stage: break;
    }
    return TXTLOG_SUMMARY;
}

// The debugger's channel, then SetupAPI's application log when it is open.
// A process of our own has no thread log token (SetupGetThreadLogToken would
// answer LOGTOKEN_UNSPECIFIED), so the entry goes outside any section of the
// application log. The line goes in as an argument, never as the format: a
// name may hold '%'.
void EmitLine(const CTraceLine& line, TraceLevel level) {
    line.Emit();
    if (!g_pfnWriteTextLog) return;
    const DWORD dwSaved = GetLastError();
    g_pfnWriteTextLog(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, EventLevel(level) | TXTLOG_TIMESTAMP, "%s", line.Text());
    SetLastError(dwSaved);
}

// A stage that made a call is a warning when its call answered an error.
TraceLevel LevelOfAnswer(DWORD dwError) { return dwError == 0 ? TraceLevel::Stage : TraceLevel::Warning; }

}  // namespace

void EmitResult(TraceLevel level, long nResult, DWORD dwError, const char* pszFormat, va_list args) {
    CTraceLine line(g_pszProgram);
    AppendFormatted(line, pszFormat, args);
    line.AppendResult(nResult, dwError);
    EmitLine(line, level);
}

void TraceStart(const char* pszProgram, int argc, char** argv) {
    g_pszProgram = pszProgram ? pszProgram : "?";
    OpenApplicationLog();
    CTraceLine line(g_pszProgram);
    line.Append("start:");
    for (int i = 1; argv && i < argc; ++i) {
        line.Append(" \"");
        line.Append(argv[i]);
        line.Append("\"");
    }
    EmitLine(line, TraceLevel::Stage);
}

void Trace(const char* pszFormat, ...) {
    CTraceLine line(g_pszProgram);
    va_list args;
    va_start(args, pszFormat);
    AppendFormatted(line, pszFormat, args);
    va_end(args);
    EmitLine(line, TraceLevel::Stage);
}

void TraceAs(TraceLevel level, const char* pszFormat, ...) {
    CTraceLine line(g_pszProgram);
    va_list args;
    va_start(args, pszFormat);
    AppendFormatted(line, pszFormat, args);
    va_end(args);
    EmitLine(line, level);
}

void TraceResult(long nResult, DWORD dwError, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    EmitResult(LevelOfAnswer(dwError), nResult, dwError, pszFormat, args);
    va_end(args);
}

void TraceResultAs(TraceLevel level, long nResult, DWORD dwError, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    EmitResult(level, nResult, dwError, pszFormat, args);
    va_end(args);
}

void TraceStatus(LONG lStatus, const char* pszFormat, ...) {
    const DWORD dwError = static_cast<DWORD>(lStatus);
    va_list args;
    va_start(args, pszFormat);
    EmitResult(LevelOfAnswer(dwError), lStatus == ERROR_SUCCESS ? 1 : 0, dwError, pszFormat, args);
    va_end(args);
}

int TraceExit(int nExitCode) {
    CTraceLine line(g_pszProgram);
    line.Append("exit code ");
    line.AppendNumber(nExitCode);
    EmitLine(line, TraceLevel::Stage);
    const DWORD dwSaved = GetLastError();
    CloseApplicationLog();
    SetLastError(dwSaved);
    return nExitCode;
}
