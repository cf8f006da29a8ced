// QuoteArgument (childprocess.h), in a file of its own (argumentscan.h says
// why).
#include <string>

#include "platform/argumentscan.h"
#include "platform/childprocess.h"

std::string QuoteArgument(LPCSTR pszText) {
    size_t nTrailingBackslashes = 0;
    (void)ScanArgument(pszText, nTrailingBackslashes);
    std::string strQuoted = "\"";
    if (pszText) strQuoted += pszText;
    // The split reads 2n backslashes before a quote as n of them and the
    // quote as the end of the argument.
    strQuoted.append(nTrailingBackslashes, '\\');
    strQuoted += '"';
    return strQuoted;
}
