/*
 * Assembles a simulated desktop host from one facility per host interface and the state they
 * share, and forwards each set-up and inspection call to the facility it concerns. Construction
 * hands every facility the shared state. It then connects the state to the windows, registry,
 * processes and service manager, so that starting and quitting the sync software can reach across
 * them. Fill hands out pointers into this object, which is why it cannot be copied.
 */
#include "sim/desk/SimHost.h"

// Members are built in declaration order, so m_State exists before the facilities that take a
// reference to it.
CSimHost::CSimHost(IClock* pClock)
    : m_HostVersion(m_State), m_HostEnvironment(m_State), m_DesktopWindows(m_State, pClock), m_Registry(m_State),
      m_Processes(m_State), m_ServiceManager(m_State)
{
    // Host version and environment are not connected; the state's helpers reach only these four.
    m_State.Connect(&m_DesktopWindows, &m_Registry, &m_Processes, &m_ServiceManager);
}

void CSimHost::Fill(PlatformContext& platform)
{
    platform.pHostVersion = &m_HostVersion;
    platform.pHostEnvironment = &m_HostEnvironment;
    platform.pDesktopWindows = &m_DesktopWindows;
    platform.pRegistry = &m_Registry;
    platform.pProcesses = &m_Processes;
    platform.pServiceManager = &m_ServiceManager;
}

void CSimHost::SetVersion(DWORD dwMajor, DWORD dwMinor)
{
    m_HostVersion.SetVersion(dwMajor, dwMinor);
}

void CSimHost::SetEnvironment(const char* pszName, const char* pszValue)
{
    m_HostEnvironment.SetEnvironment(pszName, pszValue);
}

std::string CSimHost::GetCurrentDirText()
{
    return m_HostEnvironment.GetCurrentDirText();
}

void CSimHost::SetFreeSpaceBytes(QWORD qwBytes)
{
    m_HostEnvironment.SetFreeSpaceBytes(qwBytes);
}

void CSimHost::AddFile(const char* pszPath)
{
    m_HostEnvironment.AddFile(pszPath);
}

bool CSimHost::HasFile(const char* pszPath)
{
    return m_HostEnvironment.HasFile(pszPath);
}

void CSimHost::SetDeleteFailure(const char* pszPath, DWORD dwError)
{
    m_HostEnvironment.SetDeleteFailure(pszPath, dwError);
}

void CSimHost::AddWindow(const char* pszClass, bool bRefusesClose)
{
    // A class that already has a window only gets its refusal flag changed.
    m_DesktopWindows.AddWindow(pszClass, bRefusesClose);
}

void CSimHost::SetWindowRefusesClose(const char* pszClass, bool bRefuses)
{
    // Changes only windows that already exist.
    m_DesktopWindows.SetWindowRefusesClose(pszClass, bRefuses);
}

bool CSimHost::HasWindow(const char* pszClass)
{
    return m_DesktopWindows.HasWindow(pszClass);
}

std::vector<DWORD> CSimHost::CloseTimeouts()
{
    // A copy of the time-outs in send order, taken under the lock.
    return m_DesktopWindows.CloseTimeouts();
}

void CSimHost::SetManagerEvent(bool bExists)
{
    m_DesktopWindows.SetManagerEvent(bExists);
}

bool CSimHost::HasManagerEvent()
{
    return m_DesktopWindows.HasManagerEvent();
}

void CSimHost::SetRegistryText(const char* pszKey, const char* pszValueName, const char* pszText)
{
    m_Registry.SetRegistryText(pszKey, pszValueName, pszText);
}

void CSimHost::RemoveRegistryValue(const char* pszKey, const char* pszValueName)
{
    m_Registry.RemoveRegistryValue(pszKey, pszValueName);
}

void CSimHost::RemoveRegistryKey(const char* pszKey)
{
    m_Registry.RemoveRegistryKey(pszKey);
}

DWORD CSimHost::AddProcess(const char* pszName)
{
    return m_Processes.AddProcess(pszName);
}

int CSimHost::CountProcesses(const char* pszName)
{
    return m_Processes.CountProcesses(pszName);
}

void CSimHost::SetProcessUnopenable(DWORD dwPid)
{
    m_Processes.SetProcessUnopenable(dwPid);
}

void CSimHost::SetStartProcessFails(bool bFails)
{
    m_Processes.SetStartProcessFails(bFails);
}

void CSimHost::SetEnumProcessesFails(bool bFails)
{
    m_Processes.SetEnumProcessesFails(bFails);
}

void CSimHost::SetServicePresent(bool bPresent)
{
    m_ServiceManager.SetServicePresent(bPresent);
}

void CSimHost::SetServiceState(DWORD dwState)
{
    m_ServiceManager.SetServiceState(dwState);
}

DWORD CSimHost::GetServiceState()
{
    return m_ServiceManager.GetServiceState();
}

void CSimHost::SetPendingQueries(int nQueries)
{
    m_ServiceManager.SetPendingQueries(nQueries);
}

void CSimHost::SetStuckPending(bool bStuck)
{
    m_ServiceManager.SetStuckPending(bStuck);
}

void CSimHost::SetQueryFailsAfter(int nGoodQueries)
{
    m_ServiceManager.SetQueryFailsAfter(nGoodQueries);
}

void CSimHost::SetControlFails(bool bFails)
{
    m_ServiceManager.SetControlFails(bFails);
}

void CSimHost::SetStartFails(bool bFails)
{
    m_ServiceManager.SetStartFails(bFails);
}

void CSimHost::SetOpenServiceManagerFails(bool bFails)
{
    m_ServiceManager.SetOpenServiceManagerFails(bFails);
}

void CSimHost::SetOpenServiceFails(bool bFails)
{
    m_ServiceManager.SetOpenServiceFails(bFails);
}

void CSimHost::SetServiceErrorCode(DWORD dwError)
{
    m_ServiceManager.SetServiceErrorCode(dwError);
}

int CSimHost::CountServiceQueries()
{
    return m_ServiceManager.CountServiceQueries();
}

void CSimHost::StartSyncSoftware()
{
    // The state does all of this under one lock, so no interface call sees the software half
    // started.
    m_State.StartSyncSoftware();
}

bool CSimHost::IsSyncLinkHeld()
{
    // Processes are checked before the service, all under the state's lock.
    return m_State.IsSyncLinkHeld();
}

std::vector<std::string> CSimHost::Calls()
{
    // A copy of the record at the time of the call.
    return m_State.Calls();
}

std::vector<std::string> CSimHost::CallsStartingWith(const std::string& strPrefix)
{
    // Matches the prefix at the start of each call text; for example, "SendClose" picks out every
    // close sent.
    return m_State.CallsStartingWith(strPrefix);
}

void CSimHost::ClearCalls()
{
    // Later calls start a fresh record.
    m_State.ClearCalls();
}
