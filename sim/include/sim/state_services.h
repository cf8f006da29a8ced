// Services state of the simulated machine: the installed services, each a
// small state machine whose start and stop a test can time, refuse or hang.
#pragma once

#include <string>
#include <vector>

#include "sim/win32_base.h"
#include "sim/win32_services.h"

namespace sim {

struct Service {
    std::string name;   // compared without regard to case, as the manager does
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD state = SERVICE_RUNNING;   // one of the SERVICE_* states

    // How long (virtual milliseconds) START_PENDING and STOP_PENDING last
    // before the service is RUNNING or STOPPED; 0 reaches it at once,
    // INFINITE never does.
    DWORD startPendingMs = 0;
    DWORD stopPendingMs = 0;
    // Non-zero: StartServiceA / ControlService(SERVICE_CONTROL_STOP) are
    // refused with this error and the state does not change.
    DWORD refuseStart = 0;
    DWORD refuseStop = 0;

    ULONGLONG pendingUntilMs = 0;   // clock time at which the pending state ends
    DWORD starts = 0;               // accepted start requests
    DWORD stops = 0;                // accepted stop requests
};

struct ServicesState {
    // The print spooler is installed and running on every machine.
    std::vector<Service> services{Service{"Spooler"}};
    // Virtual milliseconds each service-manager call takes. Polling code
    // therefore always sees time move, even in a loop that never sleeps.
    DWORD callCostMs = 1;

    Service* Find(const std::string& name);
    const Service* Find(const std::string& name) const;
    Service& Add(const std::string& name, DWORD state = SERVICE_RUNNING);   // replaces one of the same name
    bool Remove(const std::string& name);
    Service& Spooler();   // added (running) if missing
};

}  // namespace sim
