// drvstage: one pass. The version test picks pnputil's syntax, the package
// path goes on the command line as one argument, and pnputil, named by its
// full path in the system folder, runs hidden while the program waits.
#include "drvstage.h"

#include <string>

#include "platform/childprocess.h"
#include "platform/textformat.h"
#include "platform/trace.h"
#include "platform/winversion.h"

namespace {

// %s takes the package path, quoted for pnputil's argument split.
const char kAddDriverFormat[] = "/add-driver %s /install";   // Windows 10 and later
const char kInstallFormat[] = "-i -a %s";                     // older Windows

}  // namespace

int RunDrvStage(int argc, char** argv) {
    TraceStart("drvstage", argc, argv);
    // A missing path still runs the command, with nothing between the quotes.
    const char* pszInfPath = (argc > 1 && argv && argv[1]) ? argv[1] : "";

    const BOOL bWindows10 = IsWindows10OrLater();
    Trace("Windows 10 or later: %s, so pnputil's %s syntax", bWindows10 ? "yes" : "no",
          bWindows10 ? "/add-driver" : "-i -a");

    // A double quote or a control character, which no Windows path holds,
    // would let the text out of its argument: such a path starts nothing.
    if (!IsQuotableArgument(pszInfPath)) {
        Trace("package path cannot go on pnputil's command line: nothing started");
        return TraceExit(1);
    }
    std::string strSystemFolder;
    if (!ReadSystemFolder(strSystemFolder)) {
        TraceResult(0, GetLastError(), "read the system folder");
        return TraceExit(1);
    }
    const std::string strArguments =
        FormatText(bWindows10 ? kAddDriverFormat : kInstallFormat, QuoteArgument(pszInfPath).c_str());
    if (strArguments.empty()) return TraceExit(1);
    (void)RunSystemTool(strSystemFolder, "pnputil.exe", strArguments);
    return TraceExit(1);
}
