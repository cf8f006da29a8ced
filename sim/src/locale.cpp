// Locale: the user's default locale identifier, as the machine is set up,
// and the ordinal comparison of UTF-16 strings.
#include <string>

#include "api.h"

using sim::Current;

extern "C" {

LCID WINAPI GetUserDefaultLCID(void) {
    sim::ApiCall call("GetUserDefaultLCID", {});
    // The system call cannot fail; a fault asked for by a test is ignored.
    const LCID lcid = Current().system.userLcid;
    return call.Value<LCID>(lcid, sim::Hex(lcid));
}

int WINAPI CompareStringOrdinal(const WCHAR* a, int cchA, const WCHAR* b, int cchB, BOOL ignoreCase) {
    sim::ApiCall call("CompareStringOrdinal", {sim::Arg(a), sim::Num(cchA), sim::Arg(b), sim::Num(cchB),
                                               sim::Num(ignoreCase)});
    auto fail = [&](DWORD e) { return call.Handle<int>(0, false, e); };
    if (call.Faulted()) return fail(call.Fault());
    if (!a || !b || cchA < -1 || cchB < -1) return fail(ERROR_INVALID_PARAMETER);
    const std::u16string x = cchA == -1 ? std::u16string(a) : std::u16string(a, static_cast<size_t>(cchA));
    const std::u16string y = cchB == -1 ? std::u16string(b) : std::u16string(b, static_cast<size_t>(cchB));
    const int order = ignoreCase ? sim::CompareNoCase(x, y) : x.compare(y);
    const int answer = order < 0 ? CSTR_LESS_THAN : (order == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN);
    return call.Value<int>(answer, sim::Num(answer));
}

}  // extern "C"
