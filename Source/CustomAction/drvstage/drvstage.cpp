// drvstage: one pass. The version test picks pnputil's syntax, the package
// path goes between the quotes of the command, and cmd.exe runs it hidden
// while the program waits; a path that cmd.exe would not pass on as it is
// goes to pnputil directly.
#include "drvstage.h"

#include <string>

#include "platform/childprocess.h"
#include "platform/textformat.h"
#include "platform/winversion.h"

namespace {

const char kAddDriverFormat[] = "cmd.exe /C pnputil /add-driver \"%s\" /install";   // Windows 10 and later
const char kInstallFormat[] = "cmd.exe /C pnputil -i -a \"%s\"";                     // older Windows

// The same commands for pnputil started directly; %s takes the quoted path.
const char kDirectAddDriverFormat[] = "pnputil /add-driver %s /install";
const char kDirectInstallFormat[] = "pnputil -i -a %s";

}  // namespace

int RunDrvStage(int argc, char** argv) {
    // A missing path still runs the command, with nothing between the quotes.
    const char* pszInfPath = (argc > 1 && argv[1]) ? argv[1] : "";

    const BOOL bWindows10 = IsWindows10OrLater();

    if (IsSafeQuotedArgument(pszInfPath)) {
        const std::string strCommand = FormatText(bWindows10 ? kAddDriverFormat : kInstallFormat, pszInfPath);
        if (strCommand.empty()) return 1;
        (void)RunHiddenCommand(strCommand.c_str());
        return 1;
    }

    // '%' and '!' are legal in a folder name, but cmd.exe would expand
    // them, and a backslash at the end would escape the closing quote: such
    // a path goes to pnputil without cmd.exe, quoted for its own argument
    // split. A double quote or a control character, which no Windows path
    // holds, starts nothing.
    if (!IsQuotableArgument(pszInfPath)) return 1;
    const std::string strCommand =
        FormatText(bWindows10 ? kDirectAddDriverFormat : kDirectInstallFormat, QuoteArgument(pszInfPath).c_str());
    if (strCommand.empty()) return 1;
    (void)RunHiddenSystemProgram("pnputil.exe", strCommand.c_str());
    return 1;
}
