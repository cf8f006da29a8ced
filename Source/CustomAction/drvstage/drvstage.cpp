// drvstage: one pass. The version test picks pnputil's syntax, the package
// path goes on the command line as one argument, and pnputil, named by its
// full path in the system folder, runs hidden while the program waits.
#include "drvstage.h"

#include <string>

#include "platform/childprocess.h"
#include "platform/textformat.h"
#include "platform/winversion.h"

namespace {

// %s takes the package path, quoted for pnputil's argument split.
const char kAddDriverFormat[] = "/add-driver %s /install";   // Windows 10 and later
const char kInstallFormat[] = "-i -a %s";                     // older Windows

}  // namespace

int RunDrvStage(int argc, char** argv) {
    // A missing path still runs the command, with nothing between the quotes.
    const char* pszInfPath = (argc > 1 && argv[1]) ? argv[1] : "";

    const BOOL bWindows10 = IsWindows10OrLater();

    // A double quote or a control character, which no Windows path holds,
    // would let the text out of its argument: such a path starts nothing.
    if (!IsQuotableArgument(pszInfPath)) return 1;
    std::string strSystemFolder;
    if (!ReadSystemFolder(strSystemFolder)) return 1;
    const std::string strArguments =
        FormatText(bWindows10 ? kAddDriverFormat : kInstallFormat, QuoteArgument(pszInfPath).c_str());
    if (strArguments.empty()) return 1;
    (void)RunSystemTool(strSystemFolder, "pnputil.exe", strArguments);
    return 1;
}
