// Stops and starts the print spooler service and waits, a few seconds at
// most, until it has reached the wanted state.
#pragma once

#include <string>

#include "platform/platform.h"

class CSpoolerCtrl {
public:
    CSpoolerCtrl();
    virtual ~CSpoolerCtrl();

    // 1 when the service is running (stopped), or was asked to and the
    // wait ended, whether or not it got there (see m_nLastResult); 0 when
    // the manager or the service cannot be opened or queried.
    int SpoolerStart();
    int SpoolerStop();

    // SpoolerStopPasses, then SpoolerStartPasses; returns 1.
    int SpoolerRestart();
    // The two halves of a restart, for callers that work in between:
    // two passes of { SpoolerStop up to 3 times until non-zero; Sleep 1000 ms },
    // and two passes of { SpoolerStart up to 3 times until non-zero }, then,
    // only when the last wait ran out, a settle phase of at most 30 seconds
    // that leaves the service running unless the manager refuses it for
    // good. Both return 1, and each traces how the passes ended: the
    // service's state and m_dwLastError.
    int SpoolerStopPasses();
    int SpoolerStartPasses();

    // 1: already in the wanted state; 0: reached it after the request;
    // 9: still elsewhere when the wait ended; -1 before the first call.
    int m_nLastResult;
    WORD m_wTimeout;                 // seconds; 3
    std::string m_strServiceName;    // "Spooler"
    SERVICE_STATUS m_ServiceStatus;  // the last query's status
    // The error of the last service call that failed or was refused in the
    // latest stop or start passes; 0 when every call went through.
    DWORD m_dwLastError;

private:
    int ChangeState(bool bStart);
    int QueryStatus();
    DWORD RequestChange(bool bStart);
    void SettleRunning();
    // One trace line for the passes that just ended; nResult is the last
    // pass's answer (0: the service could not be asked).
    void TracePasses(const char* pszPasses, int nResult) const;
};
