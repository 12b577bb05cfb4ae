/*
 * Keeps the simulated host's processes in an id-to-name map guarded by the lock shared through
 * CSimHostState, and records each process-interface call there. Test set-up adds processes, marks
 * some unopenable and makes starting or listing fail. The sync software in CSimHostState starts
 * and ends its processes through the Locked variants. StartProcess turns a command line into a new
 * process, a start of the sync software, or the manager's quit.
 */
#include "sim/desk/SimProcesses.h"

#include <cerrno>
#include <system_error>

#include "common/LastError.h"
#include "common/Text.h"

namespace
{
// The program of a command line: the text in leading quotes, else the text up to
// the end (the desktop tries the whole unquoted line as a path first).
std::string ProgramOf(const std::string& strCommandLine)
{
    // For a quoted program such as "C:\a b\x.exe" -y the result is C:\a b\x.exe; with no closing
    // quote, everything after the opening quote is taken.
    if (!strCommandLine.empty() && strCommandLine[0] == '"')
    {
        size_t nEnd = strCommandLine.find('"', 1);
        return strCommandLine.substr(1, nEnd == std::string::npos ? std::string::npos : nEnd - 1);
    }
    // An unquoted line is kept whole, arguments included, so C:\x.exe -y gives the base name x.exe
    // -y.
    return strCommandLine;
}

std::string BaseNameOf(const std::string& strPath)
{
    size_t nSep = strPath.find_last_of("\\/");
    return nSep == std::string::npos ? strPath : strPath.substr(nSep + 1);
}
}

DWORD CSimProcesses::AddProcess(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    // The mutex is not recursive, so the taking variants must not be called with the lock held;
    // code that already holds it uses the Locked ones.
    return AddProcessLocked(pszName);
}

int CSimProcesses::CountProcesses(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return CountProcessesLocked(pszName);
}

void CSimProcesses::SetProcessUnopenable(DWORD dwPid)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    auto it = m_Processes.find(dwPid);
    if (it != m_Processes.end())
        it->second.bUnopenable = true;
}

void CSimProcesses::SetStartProcessFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bStartProcessFails = bFails;
}

void CSimProcesses::SetEnumProcessesFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bEnumProcessesFails = bFails;
}

DWORD CSimProcesses::AddProcessLocked(const char* pszName)
{
    DWORD dwPid = m_dwNextPid;
    // Ids rise by 4 from 1000 and are never reused: the first two processes get 1000 and 1004, and
    // a stale id never names a later process.
    m_dwNextPid += 4;
    m_Processes[dwPid] = {pszName, false};
    return dwPid;
}

int CSimProcesses::CountProcessesLocked(const char* pszName)
{
    int nCount = 0;
    for (const auto& [dwPid, process] : m_Processes)
        if (SameTextNoCase(process.strName.c_str(), pszName))
            ++nCount;
    return nCount;
}

void CSimProcesses::RemoveProcessesLocked(const char* pszName)
{
    for (auto it = m_Processes.begin(); it != m_Processes.end();)
        it = SameTextNoCase(it->second.strName.c_str(), pszName) ? m_Processes.erase(it) : std::next(it);
}

bool CSimProcesses::StartProcess(const char* pszCommandLine)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    std::string strCommandLine = pszCommandLine;
    // Recorded before any check, so failed starts appear in the record too.
    m_pState->Record("StartProcess " + strCommandLine);
    if (m_bStartProcessFails)
    {
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return false;
    }
    std::string strManager = m_pState->ManagerPathLocked();
    // Only the manager's path in quotes followed by " /quit", compared without case, quits the
    // manager; any other form falls through to an ordinary start.
    if (SameTextNoCase(strCommandLine.c_str(), ("\"" + strManager + "\" /quit").c_str()))
    {
        m_pState->QuitManagerLocked();
        return true;
    }
    std::string strProgram = ProgramOf(strCommandLine);
    // Empty when the line is empty or is "" with nothing between the quotes.
    if (strProgram.empty())
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    // The manager's own path starts the whole sync software instead of one process named after it.
    if (SameTextNoCase(strProgram.c_str(), strManager.c_str()))
        m_pState->StartSyncSoftwareLocked();
    else
        AddProcessLocked(BaseNameOf(strProgram).c_str());
    return true;
}

bool CSimProcesses::EnumProcesses(DWORD* pdwPids, DWORD dwMax, DWORD* pdwCount)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("EnumProcesses");
    *pdwCount = 0;
    if (m_bEnumProcessesFails)
    {
        SetLastErrorCondition(std::errc::permission_denied);
        return false;
    }
    // The map is ordered by id, so ids come out ascending; past dwMax the rest are dropped and the
    // call still succeeds.
    for (const auto& [dwPid, process] : m_Processes)
    {
        if (*pdwCount >= dwMax)
            break;
        pdwPids[(*pdwCount)++] = dwPid;
    }
    return true;
}

PROCESS_HANDLE CSimProcesses::OpenProcess(DWORD dwPid)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("OpenProcess " + std::to_string(dwPid));
    auto it = m_Processes.find(dwPid);
    if (it == m_Processes.end() || it->second.bUnopenable)
    {
        SetLastErrorCode(it == m_Processes.end() ? ESRCH : EACCES);
        return 0;
    }
    // The handle is the id itself, which the later process calls turn back into the map key.
    return static_cast<PROCESS_HANDLE>(dwPid);
}

bool CSimProcesses::GetProcessBaseName(PROCESS_HANDLE hProcess, char* pszBuf, DWORD dwLen)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("GetProcessBaseName " + std::to_string(hProcess));
    auto it = m_Processes.find(static_cast<DWORD>(hProcess));
    if (it == m_Processes.end())
    {
        SetLastErrorCondition(std::errc::no_such_process);
        return false;
    }
    return CopyTextToBuffer(it->second.strName.c_str(), pszBuf, dwLen);
}

bool CSimProcesses::GetProcessExitCode(PROCESS_HANDLE hProcess, DWORD* pdwExitCode)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("GetProcessExitCode " + std::to_string(hProcess));
    if (m_Processes.count(static_cast<DWORD>(hProcess)) == 0)
    {
        SetLastErrorCondition(std::errc::no_such_process);
        return false;
    }
    *pdwExitCode = SIM_STILL_ACTIVE;
    return true;
}

bool CSimProcesses::TerminateProcess(PROCESS_HANDLE hProcess, DWORD dwExitCode)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    auto it = m_Processes.find(static_cast<DWORD>(hProcess));
    m_pState->Record("TerminateProcess " + (it != m_Processes.end() ? it->second.strName : std::string("<none>")) +
                     " " + std::to_string(dwExitCode));
    if (it == m_Processes.end())
    {
        SetLastErrorCondition(std::errc::no_such_process);
        return false;
    }
    m_Processes.erase(it);
    return true;
}

void CSimProcesses::CloseProcess(PROCESS_HANDLE hProcess)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("CloseProcess " + std::to_string(hProcess));
}
