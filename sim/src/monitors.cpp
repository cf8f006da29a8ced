// Print monitors: DeleteMonitorA. The spooler answers only while its
// service runs, so a monitor deleted with the spooler stopped stays.
#include "api.h"

namespace {

std::u16string Fold(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s) out.push_back(sim::FoldChar(c));
    return out;
}

}  // namespace

#define RPC_S_SERVER_UNAVAILABLE 1722L

extern "C" BOOL WINAPI DeleteMonitorA(LPSTR server, LPSTR environment, LPSTR name) {
    sim::ApiCall call("DeleteMonitorA", {sim::Arg(server), sim::Arg(environment), sim::Arg(name)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    sim::Machine& m = call.M();
    if (server && *server) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);   // this machine serves only itself
    const sim::Service* spooler = m.services.Find("Spooler");
    if (!spooler || spooler->state != SERVICE_RUNNING) return call.Bool(FALSE, RPC_S_SERVER_UNAVAILABLE);
    if (!name || !*name) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    // No environment: the one of the running Windows.
    std::u16string env = environment ? sim::FromAnsi(environment)
                                     : (m.system.windows64Bit ? u"Windows x64" : u"Windows NT x86");
    const std::u16string wanted = Fold(sim::FromAnsi(name));
    auto& monitors = m.spooler.monitors;
    for (auto it = monitors.begin(); it != monitors.end(); ++it)
        if (Fold(it->name) == wanted && Fold(it->environment) == Fold(env)) {
            monitors.erase(it);
            return call.Bool(TRUE);
        }
    return call.Bool(FALSE, ERROR_UNKNOWN_PRINT_MONITOR);
}
