/*
 * Holds what the host facilities share: the call record and the links to the windows, registry,
 * processes and service manager. Through these links the sync software is started, quit and
 * checked as a whole. The *Locked helpers expect the caller to hold the lock, while the public
 * calls take it themselves.
 */
#include "sim/desk/SimHostState.h"

#include "sim/desk/SimDesktopWindows.h"
#include "sim/desk/SimProcesses.h"
#include "sim/desk/SimRegistry.h"
#include "sim/desk/SimServiceManager.h"

// Must run before any helper below, since they use these pointers without checking them.
void CSimHostState::Connect(CSimDesktopWindows* pWindows, CSimRegistry* pRegistry, CSimProcesses* pProcesses,
                            CSimServiceManager* pServiceManager)
{
    m_pWindows = pWindows;
    m_pRegistry = pRegistry;
    m_pProcesses = pProcesses;
    m_pServiceManager = pServiceManager;
}

void CSimHostState::Record(const std::string& strCall)
{
    // Takes no lock; each shown caller already holds the state's mutex.
    m_Calls.push_back(strCall);
}

std::vector<std::string> CSimHostState::Calls()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Calls;
}

std::vector<std::string> CSimHostState::CallsStartingWith(const std::string& strPrefix)
{
    std::lock_guard<std::mutex> lock(m_csState);
    std::vector<std::string> calls;
    for (const std::string& strCall : m_Calls)
        if (strCall.rfind(strPrefix, 0) == 0)
            calls.push_back(strCall);
    return calls;
}

void CSimHostState::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Calls.clear();
}

std::string CSimHostState::ManagerPathLocked()
{
    std::string strPath;
    // An empty default value counts as missing and falls back to SIM_MANAGER_PATH.
    if (m_pRegistry->GetTextLocked(SIM_MANAGER_KEY, nullptr, &strPath) && !strPath.empty())
        return strPath;
    return SIM_MANAGER_PATH;
}

void CSimHostState::StartSyncSoftwareLocked()
{
    // Each process is added only when none of its name runs, so starting twice makes no
    // duplicates.
    if (m_pProcesses->CountProcessesLocked(SIM_MANAGER_PROCESS) == 0)
        m_pProcesses->AddProcessLocked(SIM_MANAGER_PROCESS);
    if (m_pProcesses->CountProcessesLocked(SIM_COMM_PROCESS) == 0)
        m_pProcesses->AddProcessLocked(SIM_COMM_PROCESS);
    for (const char* pszClass : {SIM_CLASS_APP_MANAGER, SIM_CLASS_SYNC_MANAGER, SIM_CLASS_CONNECTION_MANAGER})
        m_pWindows->EnsureWindowLocked(pszClass);
    m_pWindows->SetManagerEventLocked(true);
}

void CSimHostState::QuitManagerLocked()
{
    // Only the manager's processes go; the comm process stays, so the link can still be held.
    m_pProcesses->RemoveProcessesLocked(SIM_MANAGER_PROCESS);
    m_pWindows->CloseYieldingWindowsLocked();
    m_pWindows->SetManagerEventLocked(false);
}

void CSimHostState::StartSyncSoftware()
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_pRegistry->SetTextIfMissingLocked(SIM_MANAGER_KEY, nullptr, SIM_MANAGER_PATH);
    StartSyncSoftwareLocked();
    m_pServiceManager->RunIfPresentLocked();
}

bool CSimHostState::IsSyncLinkHeld()
{
    std::lock_guard<std::mutex> lock(m_csState);
    if (m_pProcesses->CountProcessesLocked(SIM_MANAGER_PROCESS) != 0 ||
        m_pProcesses->CountProcessesLocked(SIM_COMM_PROCESS) != 0)
        return true;
    // Without either process, the link is held only while the service is active.
    return m_pServiceManager->IsActiveLocked();
}
