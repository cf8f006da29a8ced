// IsQuotableAsIs (childprocess.h), in a file of its own (argumentscan.h
// says why).
#include "platform/argumentscan.h"
#include "platform/childprocess.h"

BOOL IsQuotableAsIs(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    if (!ScanArgument(pszText, nTrailingBackslashes)) return FALSE;
    return nTrailingBackslashes == 0 ? TRUE : FALSE;
}
