/*
 * Simulates the host's service manager for one service. Each call takes the shared host state's
 * mutex, records itself there and applies injected failures before it acts on the state. Start,
 * stop, pause and continue go through EnterPendingLocked, which sets a goal and a count of pending
 * queries. QueryServiceState then counts that down until the state reaches its goal. The Locked
 * helpers take no lock and expect the caller to hold it.
 */
#include "sim/desk/SimServiceManager.h"

#include <cerrno>
#include <system_error>

#include "common/LastError.h"
#include "common/Text.h"

namespace
{
// OpenService and the service calls accept only these exact handle values and refuse any other.
constexpr SC_HANDLE_T SIM_MANAGER_HANDLE = 0x5C01;
constexpr SC_HANDLE_T SIM_SERVICE_HANDLE = 0x5C02;
}

void CSimServiceManager::SetServicePresent(bool bPresent)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bServicePresent = bPresent;
}

void CSimServiceManager::SetServiceState(DWORD dwState)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    SetStateLocked(dwState);
}

DWORD CSimServiceManager::GetServiceState()
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return m_dwServiceState;
}

void CSimServiceManager::SetPendingQueries(int nQueries)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    // A negative count becomes 0, which makes each later change reach its goal inside the call
    // that starts it.
    m_nPendingQueries = nQueries < 0 ? 0 : nQueries;
}

void CSimServiceManager::SetStuckPending(bool bStuck)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bStuckPending = bStuck;
}

void CSimServiceManager::SetQueryFailsAfter(int nGoodQueries)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_nQueriesBeforeFailure = nGoodQueries;
}

void CSimServiceManager::SetControlFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bControlFails = bFails;
}

void CSimServiceManager::SetStartFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bStartFails = bFails;
}

void CSimServiceManager::SetOpenServiceManagerFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bOpenManagerFails = bFails;
}

void CSimServiceManager::SetOpenServiceFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bOpenServiceFails = bFails;
}

void CSimServiceManager::SetServiceErrorCode(DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_dwServiceError = dwError;
}

int CSimServiceManager::CountServiceQueries()
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return m_nServiceQueries;
}

void CSimServiceManager::RunIfPresentLocked()
{
    if (m_bServicePresent)
        SetStateLocked(SERVICE_STATE_RUNNING);
}

bool CSimServiceManager::IsActiveLocked()
{
    return m_bServicePresent && m_dwServiceState != SERVICE_STATE_STOPPED;
}

void CSimServiceManager::SetStateLocked(DWORD dwState)
{
    m_dwServiceState = dwState;
    m_dwServiceGoal = dwState;
    m_nPendingLeft = 0;
}

// Example with the default count of 2: a stop shows STOP_PENDING on two queries and STOPPED on the
// third. A stuck service enters the pending state even with a count of 0.
bool CSimServiceManager::EnterPendingLocked(DWORD dwPending, DWORD dwGoal)
{
    m_dwServiceGoal = dwGoal;
    if (m_nPendingQueries == 0 && !m_bStuckPending)
    {
        m_dwServiceState = dwGoal;
        return true;
    }
    m_dwServiceState = dwPending;
    m_nPendingLeft = m_nPendingQueries;
    return true;
}

SC_HANDLE_T CSimServiceManager::OpenServiceManager()
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("OpenServiceManager");
    if (m_bOpenManagerFails)
    {
        SetLastErrorCode(m_dwServiceError);
        return 0;
    }
    return SIM_MANAGER_HANDLE;
}

SC_HANDLE_T CSimServiceManager::OpenService(SC_HANDLE_T hManager, const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("OpenService ") + pszName);
    // A wrong manager handle is checked first and reports EINVAL even while open failures are
    // injected.
    if (hManager != SIM_MANAGER_HANDLE || m_bOpenServiceFails)
    {
        SetLastErrorCode(hManager != SIM_MANAGER_HANDLE ? EINVAL : m_dwServiceError);
        return 0;
    }
    if (!m_bServicePresent || !SameTextNoCase(pszName, SIM_SERVICE_NAME))
    {
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return 0;
    }
    return SIM_SERVICE_HANDLE;
}

bool CSimServiceManager::QueryServiceState(SC_HANDLE_T hService, DWORD* pdwState)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("QueryServiceState");
    // Counted before any check, so refused and failing queries count too.
    ++m_nServiceQueries;
    if (hService != SIM_SERVICE_HANDLE || !m_bServicePresent)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    // -1 never fails and is never decremented; SetQueryFailsAfter(2) lets two queries through and
    // fails the third and every later one.
    if (m_nQueriesBeforeFailure == 0)
    {
        SetLastErrorCode(m_dwServiceError);
        return false;
    }
    if (m_nQueriesBeforeFailure > 0)
        --m_nQueriesBeforeFailure;
    // Stuck keeps the pending state; otherwise the count drops first, and only a query that finds
    // it at 0 moves the state to the goal.
    if (m_dwServiceState != m_dwServiceGoal && !m_bStuckPending)
    {
        if (m_nPendingLeft > 0)
            --m_nPendingLeft;
        else
            m_dwServiceState = m_dwServiceGoal;
    }
    *pdwState = m_dwServiceState;
    return true;
}

bool CSimServiceManager::ControlService(SC_HANDLE_T hService, DWORD dwControl, DWORD* pdwState)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("ControlService " + std::to_string(dwControl));
    if (hService != SIM_SERVICE_HANDLE || !m_bServicePresent)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    if (m_bControlFails)
    {
        SetLastErrorCode(m_dwServiceError);
        return false;
    }
    bool bAccepted = false;
    // Stop is accepted from running or paused, pause only from running, continue only from paused;
    // any other pair is refused.
    if (dwControl == SERVICE_CONTROL_CODE_STOP &&
        (m_dwServiceState == SERVICE_STATE_RUNNING || m_dwServiceState == SERVICE_STATE_PAUSED))
        bAccepted = EnterPendingLocked(SERVICE_STATE_STOP_PENDING, SERVICE_STATE_STOPPED);
    else if (dwControl == SERVICE_CONTROL_CODE_PAUSE && m_dwServiceState == SERVICE_STATE_RUNNING)
        bAccepted = EnterPendingLocked(SERVICE_STATE_PAUSE_PENDING, SERVICE_STATE_PAUSED);
    else if (dwControl == SERVICE_CONTROL_CODE_CONTINUE && m_dwServiceState == SERVICE_STATE_PAUSED)
        bAccepted = EnterPendingLocked(SERVICE_STATE_CONTINUE_PENDING, SERVICE_STATE_RUNNING);
    if (!bAccepted)
    {
        // A refused control on a stopped service reports EINVAL; in any other state, a pending one
        // included, it reports EBUSY.
        SetLastErrorCode(m_dwServiceState == SERVICE_STATE_STOPPED ? EINVAL : EBUSY);
        return false;
    }
    // Written only on success: the pending state, or the goal when changes are immediate.
    if (pdwState != nullptr)
        *pdwState = m_dwServiceState;
    return true;
}

bool CSimServiceManager::StartService(SC_HANDLE_T hService)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("StartService");
    if (hService != SIM_SERVICE_HANDLE || !m_bServicePresent)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    if (m_bStartFails)
    {
        SetLastErrorCode(m_dwServiceError);
        return false;
    }
    // Only a stopped service can start; a stop still pending refuses it.
    if (m_dwServiceState != SERVICE_STATE_STOPPED)
    {
        SetLastErrorCondition(std::errc::operation_in_progress);
        return false;
    }
    return EnterPendingLocked(SERVICE_STATE_START_PENDING, SERVICE_STATE_RUNNING);
}
