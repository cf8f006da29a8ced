// TraceCall (trace.h), in a file of its own: the Windows link keeps every
// function of an object it takes (each one's unwind entry holds it), so only
// the programs that make such a call carry it.
#include "platform/trace.h"

BOOL TraceCall(BOOL bResult, const char* pszFormat, ...) {
    const DWORD dwError = bResult ? 0 : GetLastError();
    va_list args;
    va_start(args, pszFormat);
    EmitResult(dwError == 0 ? TraceLevel::Stage : TraceLevel::Warning, bResult, dwError, pszFormat, args);
    va_end(args);
    return bResult;
}
