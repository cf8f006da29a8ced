// Driver-store package removal. The published INF is told by its bytes, and
// pnputil, named by its full path in the system folder, gets its path (or
// its name) as one argument; its answer goes to the trace.
#include "DriverStorePackage.h"

#include <string>

#include "common/PublishedInf.h"
#include "platform/childprocess.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/textformat.h"
#include "platform/trace.h"
#include "platform/winversion.h"

namespace {

// %s takes the published INF, quoted for pnputil's argument split.
const char kDeleteDriverFormat[] = "/delete-driver %s";   // Windows 10 version 1607 and later: its full path
const char kDeleteFormat[] = "-d %s";                     // older Windows: its file name

// Whether pnputil's answer says the package is gone (restart or not).
bool PackageDeleted(const ToolOutcome& outcome) {
    return outcome.ExitedWith(ERROR_SUCCESS) || outcome.ExitedWith(ERROR_SUCCESS_REBOOT_REQUIRED) ||
           outcome.ExitedWith(ERROR_SUCCESS_REBOOT_INITIATED);
}

}  // namespace

int RemoveDriverStorePackage(const char* pszInfPath) {
    const char* pszPackage = pszInfPath ? pszInfPath : "";
    std::string strSystemRoot;
    if (!ReadSystemRoot(strSystemRoot, "driver-store package: ")) return 1;

    std::string strPublished;
    switch (FindPublishedInf(strSystemRoot.c_str(), pszPackage, strPublished)) {
    case InfSearchResult::NoCandidates:
        Trace("driver-store package: no published INF (oem*.inf) in \"%s\\inf\": nothing to delete",
              strSystemRoot.c_str());
        return 1;
    case InfSearchResult::NoMatch:
        Trace("driver-store package: no published INF has the bytes of \"%s\": nothing to delete", pszPackage);
        return 1;
    case InfSearchResult::Match:
        Trace("driver-store package: \"%s\" is published as \"%s\"", pszPackage, strPublished.c_str());
        break;
    }

    const BOOL bDriverOptions = IsWindows10Build14393OrLater();
    const std::string strArgument = bDriverOptions ? strPublished : LastPathComponent(strPublished.c_str());

    // The path comes from the environment and the INF folder; it must stay
    // one argument.
    const ToolOutcome outcome = RunSystemTool(
        ToolCommand{"pnputil.exe", "driver-store package: ", ArgumentForm::Split, {strArgument.c_str(), nullptr},
                    "driver-store package: \"%s\" cannot go on pnputil's command line: nothing started"},
        [&](const std::string&) {
            return FormatText(bDriverOptions ? kDeleteDriverFormat : kDeleteFormat,
                              QuoteArgument(strArgument.c_str()).c_str());
        });
    // A refusal (0xE000023D while a device still uses the package) leaves
    // the package in the driver store, from where Windows installs the
    // driver again on the next device it matches: that must not go unsaid.
    if (outcome.end != ToolEnd::NotStarted && !PackageDeleted(outcome))
        TraceAs(TraceLevel::Warning, "driver-store package: \"%s\" may stay in the driver store: pnputil's own lines are in "
              "%%SystemRoot%%\\INF\\setupapi.dev.log",
              strPublished.c_str());
    return 1;
}
