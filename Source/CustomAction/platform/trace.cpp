// The programs' trace lines; see trace.h.
#include "platform/trace.h"

#include <cstdarg>

#include "platform/traceline.h"

namespace {

// Set once at the start of a run: one program per process.
const char* g_pszProgram = "?";

void AppendToLine(void* pContext, const char* p, size_t cch) { static_cast<CTraceLine*>(pContext)->Append(p, cch); }

void AppendFormatted(CTraceLine& line, const char* pszFormat, va_list args) {
    FormatTextTo(AppendToLine, &line, pszFormat, args);
}

}  // namespace

void TraceStart(const char* pszProgram, int argc, char** argv) {
    g_pszProgram = pszProgram ? pszProgram : "?";
    CTraceLine line(g_pszProgram);
    line.Append("start:");
    for (int i = 1; argv && i < argc; ++i) {
        line.Append(" \"");
        line.Append(argv[i]);
        line.Append("\"");
    }
    line.Emit();
}

void Trace(const char* pszFormat, ...) {
    CTraceLine line(g_pszProgram);
    va_list args;
    va_start(args, pszFormat);
    AppendFormatted(line, pszFormat, args);
    va_end(args);
    line.Emit();
}

void TraceResult(long nResult, DWORD dwError, const char* pszFormat, ...) {
    CTraceLine line(g_pszProgram);
    va_list args;
    va_start(args, pszFormat);
    AppendFormatted(line, pszFormat, args);
    va_end(args);
    line.AppendResult(nResult, dwError);
    line.Emit();
}

void TraceStatus(LONG lStatus, const char* pszFormat, ...) {
    CTraceLine line(g_pszProgram);
    va_list args;
    va_start(args, pszFormat);
    AppendFormatted(line, pszFormat, args);
    va_end(args);
    line.AppendResult(lStatus == ERROR_SUCCESS ? 1 : 0, static_cast<DWORD>(lStatus));
    line.Emit();
}

int TraceExit(int nExitCode) {
    CTraceLine line(g_pszProgram);
    line.Append("exit code ");
    line.AppendNumber(nExitCode);
    line.Emit();
    return nExitCode;
}
