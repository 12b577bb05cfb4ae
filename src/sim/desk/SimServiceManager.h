// The simulated host's service manager with the device-connectivity service
// "wcesComm" (present and stopped at the start) and its state machine: a change
// passes through its pending state for a number of queries before it reaches
// its goal. Failures of each call can be injected.
#pragma once

#include "platform/ServiceManager.h"
#include "sim/desk/SimHostState.h"

class CSimServiceManager : public IServiceManager
{
public:
    explicit CSimServiceManager(CSimHostState& state) : m_pState(&state) {}

    void SetServicePresent(bool bPresent);
    // The state, reached at once.
    void SetServiceState(DWORD dwState);
    DWORD GetServiceState();
    // How many queries a pending state lasts before it reaches its goal (2 at the
    // start); 0 makes every change immediate.
    void SetPendingQueries(int nQueries);
    // A pending state that never reaches its goal.
    void SetStuckPending(bool bStuck);
    // Query failures: after nGoodQueries more successful queries every query
    // fails; -1 (the start) never.
    void SetQueryFailsAfter(int nGoodQueries);
    void SetControlFails(bool bFails);
    void SetStartFails(bool bFails);
    void SetOpenServiceManagerFails(bool bFails);
    void SetOpenServiceFails(bool bFails);
    // The last error code injected failures report (EIO at the start).
    void SetServiceErrorCode(DWORD dwError);
    int CountServiceQueries();

    // ---- For the sync software (the lock is held) ----
    // The service runs at once, when it is present.
    void RunIfPresentLocked();
    // True when the service is present and not stopped.
    bool IsActiveLocked();

    SC_HANDLE_T OpenServiceManager() override;
    SC_HANDLE_T OpenService(SC_HANDLE_T hManager, const char* pszName) override;
    bool QueryServiceState(SC_HANDLE_T hService, DWORD* pdwState) override;
    bool ControlService(SC_HANDLE_T hService, DWORD dwControl, DWORD* pdwState) override;
    bool StartService(SC_HANDLE_T hService) override;

private:
    void SetStateLocked(DWORD dwState);
    bool EnterPendingLocked(DWORD dwPending, DWORD dwGoal);

    CSimHostState* m_pState;
    bool m_bServicePresent = true;
    DWORD m_dwServiceState = SERVICE_STATE_STOPPED;
    DWORD m_dwServiceGoal = SERVICE_STATE_STOPPED;
    int m_nPendingQueries = 2;
    int m_nPendingLeft = 0;
    bool m_bStuckPending = false;
    int m_nQueriesBeforeFailure = -1;
    bool m_bControlFails = false;
    bool m_bStartFails = false;
    bool m_bOpenManagerFails = false;
    bool m_bOpenServiceFails = false;
    DWORD m_dwServiceError = 5;
    int m_nServiceQueries = 0;
};
