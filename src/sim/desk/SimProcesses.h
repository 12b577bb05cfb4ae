// The simulated host's processes. StartProcess of the sync manager's path (from
// its registry key) starts the sync software; the path in quotes followed by
// " /quit" makes the manager quit (see CSimHostState). Any other command line
// starts a process named after the program's base name.
#pragma once

#include <map>
#include <string>

#include "platform/Processes.h"
#include "sim/desk/SimHostState.h"

class CSimProcesses : public IProcesses
{
public:
    explicit CSimProcesses(CSimHostState& state) : m_pState(&state) {}

    // A running process; returns its id.
    DWORD AddProcess(const char* pszName);
    // The processes of this name, compared without case.
    int CountProcesses(const char* pszName);
    void SetProcessUnopenable(DWORD dwPid);
    void SetStartProcessFails(bool bFails);
    void SetEnumProcessesFails(bool bFails);

    // ---- For the sync software (the lock is held) ----
    DWORD AddProcessLocked(const char* pszName);
    int CountProcessesLocked(const char* pszName);
    // Every process of this name ends.
    void RemoveProcessesLocked(const char* pszName);

    bool StartProcess(const char* pszCommandLine) override;
    bool EnumProcesses(DWORD* pdwPids, DWORD dwMax, DWORD* pdwCount) override;
    PROCESS_HANDLE OpenProcess(DWORD dwPid) override;
    bool GetProcessBaseName(PROCESS_HANDLE hProcess, char* pszBuf, DWORD dwLen) override;
    bool GetProcessExitCode(PROCESS_HANDLE hProcess, DWORD* pdwExitCode) override;
    bool TerminateProcess(PROCESS_HANDLE hProcess, DWORD dwExitCode) override;
    void CloseProcess(PROCESS_HANDLE hProcess) override;

private:
    struct SIM_PROCESS
    {
        std::string strName;
        bool bUnopenable;
    };

    CSimHostState* m_pState;
    std::map<DWORD, SIM_PROCESS> m_Processes;
    DWORD m_dwNextPid = 1000;
    bool m_bStartProcessFails = false;
    bool m_bEnumProcessesFails = false;
};
