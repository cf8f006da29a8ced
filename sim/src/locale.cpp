// Locale: the user's default locale identifier, as the machine is set up.
#include "api.h"

using sim::Current;

extern "C" {

LCID WINAPI GetUserDefaultLCID(void) {
    sim::ApiCall call("GetUserDefaultLCID", {});
    // The system call cannot fail; a fault asked for by a test is ignored.
    const LCID lcid = Current().system.userLcid;
    return call.Value<LCID>(lcid, sim::Hex(lcid));
}

}  // extern "C"
