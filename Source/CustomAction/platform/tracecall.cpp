// TraceCall (trace.h): a file of its own, so that a program that makes no
// such call links none of it.
#include "platform/trace.h"

BOOL TraceCall(BOOL bResult, const char* pszFormat, ...) {
    const DWORD dwError = bResult ? 0 : GetLastError();
    va_list args;
    va_start(args, pszFormat);
    EmitResult(dwError == 0 ? TraceLevel::Stage : TraceLevel::Warning, bResult ? 1 : 0, dwError, pszFormat, args);
    va_end(args);
    return bResult;
}
