// Driver-store package removal. The published INF is told by its bytes, and
// pnputil gets its path between double quotes on an elevated cmd.exe line,
// so only text that stays literal there is ever passed on.
#include "DriverStorePackage.h"

#include <string>

#include "common/PublishedInf.h"
#include "platform/childprocess.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/textformat.h"
#include "platform/winversion.h"

namespace {

const char kDeleteDriverFormat[] = "cmd.exe /C pnputil /delete-driver \"%s\"";   // Windows 10 and later
const char kDeleteFormat[] = "cmd.exe /C pnputil -d \"%s\"";                     // older Windows

}  // namespace

int RemoveDriverStorePackage(const char* pszInfPath) {
    std::string strSystemRoot;
    if (!ReadEnvironmentValue("SystemRoot", strSystemRoot)) return 1;

    std::string strPublished;
    if (FindPublishedInf(strSystemRoot.c_str(), pszInfPath ? pszInfPath : "", strPublished) !=
        InfSearchResult::Match)
        return 1;

    const BOOL bWindows10 = IsWindows10OrLater();
    const std::string strArgument = bWindows10 ? strPublished : LastPathComponent(strPublished.c_str());

    // The path comes from the environment and the INF folder; on the
    // elevated command line it must stay one literal argument.
    if (!IsSafeQuotedArgument(strArgument.c_str())) return 1;

    const std::string strCommand = FormatText(bWindows10 ? kDeleteDriverFormat : kDeleteFormat, strArgument.c_str());
    if (strCommand.empty()) return 1;
    (void)RunHiddenCommand(strCommand.c_str());
    return 1;
}
