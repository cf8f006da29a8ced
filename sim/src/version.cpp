// The version test: the condition mask, and VerifyVersionInfoW answering by
// the version that Windows reports to the running program. From 8.1 on that
// is the real version only for a program whose manifest declares it; the
// others see Windows 8 (6.2), or 8.1 (6.3) when they declare that one.
#include "api.h"

namespace sim {

namespace {

struct Reported {
    DWORD major, minor, build;
    WORD spMajor, spMinor;
};

bool AtLeast(DWORD major, DWORD minor, DWORD wantMajor, DWORD wantMinor) {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

Reported ReportedVersion(const SystemState& s) {
    Reported r{s.osMajorVersion, s.osMinorVersion, s.osBuildNumber, s.osServicePackMajor, s.osServicePackMinor};
    if (!AtLeast(r.major, r.minor, 6, 3)) return r;
    if (s.manifestDeclaresWindows10 && AtLeast(r.major, r.minor, 10, 0)) return r;
    if (s.manifestDeclaresWindows81) return Reported{6, 3, 9600, 0, 0};
    return Reported{6, 2, 9200, 0, 0};
}

// Each type bit owns three bits of the condition mask, in bit order.
int ConditionShift(DWORD typeBit) {
    int shift = 0;
    for (DWORD b = typeBit; b > 1; b >>= 1) shift += 3;
    return shift;
}

BYTE ConditionOf(DWORDLONG mask, DWORD typeBit) {
    return static_cast<BYTE>((mask >> ConditionShift(typeBit)) & 0x7);
}

bool Compare(DWORD actual, DWORD wanted, BYTE condition) {
    switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
    }
}

}  // namespace

}  // namespace sim

using namespace sim;

extern "C" {

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
    ApiCall call("VerSetConditionMask", {Hex(mask), Hex(typeMask), Num(condition)});
    if (condition == 0) return call.Value<ULONGLONG>(mask, Hex(mask));
    condition &= 0x7;
    // One field per call; the documented bits from the highest down.
    static const DWORD kOrder[] = {VER_PRODUCT_TYPE, VER_SUITENAME,   VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR,
                                   VER_PLATFORMID,   VER_BUILDNUMBER, VER_MAJORVERSION,     VER_MINORVERSION};
    for (DWORD bit : kOrder)
        if (typeMask & bit) {
            mask |= static_cast<ULONGLONG>(condition) << ConditionShift(bit);
            break;
        }
    return call.Value<ULONGLONG>(mask, Hex(mask));
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
    ApiCall call("VerifyVersionInfoW",
                 {info ? "{size=" + Num(info->dwOSVersionInfoSize) + " " + Num(info->dwMajorVersion) + "." +
                             Num(info->dwMinorVersion) + "." + Num(info->dwBuildNumber) + " sp" +
                             Num(info->wServicePackMajor) + "." +
                             Num(info->wServicePackMinor) + "}"
                       : "NULL",
                  Hex(typeMask), Hex(conditionMask)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!info || typeMask == 0 || conditionMask == 0) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    const Reported r = ReportedVersion(Current().system);

    // Major, minor and the service pack compare as one version number, made
    // of the fields the type mask names, under the condition of the highest
    // of them: a lower field's own condition is not looked at.
    const struct { DWORD bit; DWORD actual; DWORD wanted; } levels[] = {
        {VER_MAJORVERSION, r.major, info->dwMajorVersion},
        {VER_MINORVERSION, r.minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, r.spMajor, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, r.spMinor, info->wServicePackMinor},
    };
    bool ok = true;
    BYTE condition = 0;
    int order = 0;   // the running version against the wanted one: -1, 0, 1
    for (const auto& l : levels) {
        if (!(typeMask & l.bit)) continue;
        if (condition == 0) condition = ConditionOf(conditionMask, l.bit);
        if (order == 0 && l.actual != l.wanted) order = l.actual < l.wanted ? -1 : 1;
    }
    if (condition != 0) ok = Compare(static_cast<DWORD>(order + 1), 1, condition);
    // The build number is a test of its own, as are the fields below: all
    // of them must pass.
    if (ok && (typeMask & VER_BUILDNUMBER))
        ok = Compare(r.build, info->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
    if (ok && (typeMask & VER_PLATFORMID))
        ok = Compare(VER_PLATFORM_WIN32_NT, info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
    if (ok && (typeMask & VER_PRODUCT_TYPE))
        ok = Compare(VER_NT_WORKSTATION, info->wProductType, ConditionOf(conditionMask, VER_PRODUCT_TYPE));
    if (ok && (typeMask & VER_SUITENAME)) {
        const WORD suite = 0x0100;   // VER_SUITE_SINGLEUSERTS, as a workstation reports it
        const BYTE c = ConditionOf(conditionMask, VER_SUITENAME);
        ok = c == VER_AND ? (suite & info->wSuiteMask) == info->wSuiteMask
           : c == VER_OR  ? (suite & info->wSuiteMask) != 0
                          : false;
    }
    return call.Bool(ok ? TRUE : FALSE, ERROR_OLD_WIN_VERSION);
}

}  // extern "C"
