// drvstage: one pass. The version test picks pnputil's syntax, the package
// path goes between the quotes of the command, and cmd.exe runs it hidden
// while the program waits.
#include "drvstage.h"

#include <string>

#include "platform/childprocess.h"
#include "platform/textformat.h"
#include "platform/winversion.h"

namespace {

const char kAddDriverFormat[] = "cmd.exe /C pnputil /add-driver \"%s\" /install";   // Windows 10 and later
const char kInstallFormat[] = "cmd.exe /C pnputil -i -a \"%s\"";                     // older Windows

std::string FormatCommand(const char* pszFormat, const char* pszPath) { return FormatText(pszFormat, pszPath); }

}  // namespace

int RunDrvStage(int argc, char** argv) {
    // A missing path still runs the command, with nothing between the quotes.
    const char* pszInfPath = (argc > 1 && argv[1]) ? argv[1] : "";

    const BOOL bWindows10 = IsWindows10OrLater();

    // The path is the installer's, but it reaches an elevated cmd.exe: text
    // that would leave the quotes or be expanded there starts nothing.
    if (!IsSafeQuotedArgument(pszInfPath)) return 1;

    const std::string strCommand = FormatCommand(bWindows10 ? kAddDriverFormat : kInstallFormat, pszInfPath);
    if (strCommand.empty()) return 1;
    (void)RunHiddenCommand(strCommand.c_str());
    return 1;
}
