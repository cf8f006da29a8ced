// Spooler service control. The wait is measured on the seconds field of the
// local time, as the tools have always done it; between polls it pauses
// briefly so that the service it waits for gets the processor.
//
// A spooler that is slow to stop outlasts every three-second wait: its start
// requests are refused while the old process is still going, and the tool
// would end with the machine unable to print. So the start passes end with
// a settle phase for that case alone, bounded on a monotonic tick count.
#include "CSpoolerCtrl.h"

#include "platform/retry.h"
#include "platform/trace.h"
#include "platform/unique_handle.h"

namespace {

constexpr DWORD kPollPauseMs = 50;        // between two looks at the service
constexpr DWORD kStopPassPauseMs = 1000;  // after each stop pass of a restart
constexpr int kAttempts = 3;
constexpr ULONGLONG kSettleMs = 30000;    // longest settle phase after the start passes
constexpr ULONGLONG kSettleRequestMs = 1000;   // shortest time between two start requests while settling

// The manager will never start the service, however long one waits: the
// refusals of opening the manager or the service, or of the start request,
// that name something only an administrator can change (the service's
// configuration, its program, its account, its dependencies, our rights).
// A locked database, a request that timed out, a service that could not get
// a thread, or one still running its old process pass with time.
bool IsFinalRefusal(DWORD dwError) {
    switch (dwError) {
    case ERROR_FILE_NOT_FOUND:              // its program is missing
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_SERVICE_DISABLED:
    case ERROR_SERVICE_DOES_NOT_EXIST:
    case ERROR_DATABASE_DOES_NOT_EXIST:
    case ERROR_SERVICE_DEPENDENCY_FAIL:
    case ERROR_SERVICE_LOGON_FAILED:
    case ERROR_SERVICE_MARKED_FOR_DELETE:
    case ERROR_SERVICE_DEPENDENCY_DELETED:
        return true;
    default:
        return false;
    }
}

const char* StateName(DWORD dwState) {
    switch (dwState) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    default: return "in another state";
    }
}

int LocalSecond() {
    SYSTEMTIME st = {};
    GetLocalTime(&st);
    return st.wSecond;
}

}  // namespace

CSpoolerCtrl::CSpoolerCtrl()
    : m_nLastResult(-1), m_wTimeout(3), m_strServiceName("Spooler"), m_ServiceStatus(), m_dwLastError(0) {}

CSpoolerCtrl::~CSpoolerCtrl() = default;

int CSpoolerCtrl::SpoolerStart() { return ChangeState(true); }

int CSpoolerCtrl::SpoolerStop() { return ChangeState(false); }

int CSpoolerCtrl::SpoolerStopPasses() {
    m_dwLastError = 0;
    int nResult = 0;
    for (int nPass = 0; nPass < 2; ++nPass) {
        nResult = CallUntilNonZero([this] { return SpoolerStop(); }, kAttempts);
        Sleep(kStopPassPauseMs);
    }
    TracePasses("stop", nResult);
    return 1;
}

int CSpoolerCtrl::SpoolerStartPasses() {
    m_dwLastError = 0;
    int nResult = 0;
    for (int nPass = 0; nPass < 2; ++nPass) nResult = CallUntilNonZero([this] { return SpoolerStart(); }, kAttempts);
    // Only a last wait that ran out settles; a running spooler, or one the
    // manager cannot be asked about, sees no call more than the passes made.
    if (nResult == 1 && m_nLastResult == 9) SettleRunning();
    TracePasses("start", nResult);
    return 1;
}

void CSpoolerCtrl::TracePasses(const char* pszPasses, int nResult) const {
    if (nResult == 0) {
        TraceResult(nResult, m_dwLastError, "spooler %s passes: %s could not be asked", pszPasses,
                    m_strServiceName.c_str());
        return;
    }
    TraceResult(nResult, m_dwLastError, "spooler %s passes: %s %s", pszPasses, m_strServiceName.c_str(),
                StateName(m_ServiceStatus.dwCurrentState));
}

// While the service is stop- or start-pending it is polled with the usual
// pause; while it is stopped a start is asked for, at most once a second.
// Ends once it runs (m_nLastResult 0), at the first refusal that waiting
// cannot change, or after kSettleMs, whichever comes first.
void CSpoolerCtrl::SettleRunning() {
    const ULONGLONG ullBegin = GetTickCount64();
    ULONGLONG ullNow = ullBegin;
    bool bAsked = false;
    ULONGLONG ullAsked = 0;
    for (;;) {
        if (QueryStatus()) {
            if (m_ServiceStatus.dwCurrentState == SERVICE_RUNNING) {
                m_nLastResult = 0;
                return;
            }
            if (m_ServiceStatus.dwCurrentState == SERVICE_STOPPED &&
                (!bAsked || ullNow - ullAsked >= kSettleRequestMs)) {
                bAsked = true;
                ullAsked = ullNow;
                if (IsFinalRefusal(RequestChange(true))) return;
            }
        } else if (IsFinalRefusal(m_dwLastError)) {
            return;
        }
        ullNow = GetTickCount64();
        if (ullNow - ullBegin >= kSettleMs) return;
        Sleep(kPollPauseMs);
    }
}

int CSpoolerCtrl::SpoolerRestart() {
    (void)SpoolerStopPasses();
    (void)SpoolerStartPasses();
    return 1;
}

// Opens the manager and the service for a query and closes both. A failure
// to close the manager counts as a failed query; one to close the service
// does not.
int CSpoolerCtrl::QueryStatus() {
    CUniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        m_dwLastError = GetLastError();
        return 0;
    }
    BOOL bQueried = FALSE;
    {
        CUniqueService service(OpenServiceA(manager.Get(), m_strServiceName.c_str(), SERVICE_QUERY_STATUS));
        if (!service) {
            m_dwLastError = GetLastError();
            return 0;
        }
        bQueried = QueryServiceStatus(service.Get(), &m_ServiceStatus);
        if (!bQueried) m_dwLastError = GetLastError();
    }
    if (!CloseServiceHandle(manager.Release())) {
        m_dwLastError = GetLastError();
        return 0;
    }
    return bQueried ? 1 : 0;
}

// A refused or failed request is no error: the wait that follows decides.
// Answers 0, or the error of the step that failed (for the settle phase),
// which m_dwLastError keeps too.
DWORD CSpoolerCtrl::RequestChange(bool bStart) {
    CUniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return m_dwLastError = GetLastError();
    CUniqueService service(OpenServiceA(manager.Get(), m_strServiceName.c_str(), bStart ? SERVICE_START : SERVICE_STOP));
    if (!service) return m_dwLastError = GetLastError();
    BOOL bDone = FALSE;
    if (bStart) {
        bDone = StartServiceA(service.Get(), 0, nullptr);
    } else {
        SERVICE_STATUS status = {};
        bDone = ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    }
    return bDone ? 0 : (m_dwLastError = GetLastError());
}

int CSpoolerCtrl::ChangeState(bool bStart) {
    const DWORD dwWanted = bStart ? SERVICE_RUNNING : SERVICE_STOPPED;

    // The deadline is a seconds value; past the minute it wraps, and the
    // guard second one before the start tells a clock that moved back.
    const int nStart = LocalSecond();
    int nDeadline = nStart + m_wTimeout;
    bool bWraps = false;
    if (nDeadline >= 60) {
        nDeadline %= 60;
        bWraps = true;
    }
    const int nGuard = nStart - 1;

    if (!QueryStatus()) return 0;
    if (m_ServiceStatus.dwCurrentState == dwWanted) {
        m_nLastResult = 1;
        return 1;
    }

    (void)RequestChange(bStart);

    for (;;) {
        if (!QueryStatus()) return 0;
        if (m_ServiceStatus.dwCurrentState == dwWanted) {
            m_nLastResult = 0;
            return 1;
        }
        m_nLastResult = 9;
        const int nNow = LocalSecond();
        const bool bOver = bWraps ? (nNow > nDeadline && nNow < nGuard) : (nNow > nDeadline || nNow < nGuard);
        if (bOver) return 1;
        Sleep(kPollPauseMs);
    }
}
