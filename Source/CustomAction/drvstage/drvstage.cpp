// drvstage: one pass. The version test picks pnputil's syntax, the package
// path goes on the command line as one argument, and pnputil, named by its
// full path in the system folder, runs hidden while the program waits, for
// a bounded time; how it ended goes to the trace.
#include "drvstage.h"

#include <string>

#include "platform/childprocess.h"
#include "platform/programentry.h"
#include "platform/textformat.h"
#include "platform/trace.h"
#include "platform/winversion.h"

namespace {

// %s takes the package path, quoted for pnputil's argument split.
const char kAddDriverFormat[] = "/add-driver %s /install";   // Windows 10 version 1607 and later
const char kInstallFormat[] = "-i -a %s";                     // older Windows

// Whether pnputil's answer says the package is in the driver store: done
// (restart or not), or staged with no device taking it (259).
bool PackageStaged(const ToolOutcome& outcome) {
    return outcome.ExitedWith(ERROR_SUCCESS) || outcome.ExitedWith(ERROR_NO_MORE_ITEMS) ||
           outcome.ExitedWith(ERROR_SUCCESS_REBOOT_REQUIRED) || outcome.ExitedWith(ERROR_SUCCESS_REBOOT_INITIATED);
}

}  // namespace

int RunDrvStage(int argc, char** argv) {
    TraceStart("drvstage", argc, argv);
    // A missing path still runs the command, with nothing between the quotes.
    const char* pszInfPath = ArgumentOrEmpty(argc, argv, 1);

    const BOOL bDriverOptions = IsWindows10Build14393OrLater();
    Trace("Windows 10 build %lu or later: %s, so pnputil's %s syntax",
          static_cast<unsigned long>(kPnputilDriverOptionsBuild), bDriverOptions ? "yes" : "no",
          bDriverOptions ? "/add-driver" : "-i -a");

    // A double quote or a control character, which no Windows path holds,
    // would let the text out of its argument: such a path starts nothing.
    const ToolOutcome outcome = RunSystemTool(
        ToolCommand{"pnputil.exe", "", ArgumentForm::Split, {pszInfPath, nullptr},
                    "package path cannot go on pnputil's command line: nothing started"},
        [&](const std::string&) {
            return FormatText(bDriverOptions ? kAddDriverFormat : kInstallFormat, QuoteArgument(pszInfPath).c_str());
        });
    // The installer reads only the exit code, which stays 1 whatever
    // happened: where to look next is said here.
    if (outcome.end != ToolEnd::NotStarted && !PackageStaged(outcome))
        TraceAs(TraceLevel::Warning, "the driver package may not be in the driver store: pnputil's own lines are in "
              "%%SystemRoot%%\\INF\\setupapi.dev.log");
    return TraceExit(1);
}
