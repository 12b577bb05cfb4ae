// CSimHost: a simulated desktop host with the sync software on it. It owns one
// simulated facility per host interface (version, environment, desktop windows,
// registry, processes, service manager) and the state they share (CSimHostState:
// the lock, the call record, the sync software). Fill points a platform context
// at the facilities; every call through them is recorded as a short text for
// tests. The set-up and inspection calls below go to the facility they concern.
//
// Sync link: the sync software holds the USB link to the handset while
// "wcesmgr.exe" or "wcescomm.exe" runs or while its service is not stopped.
// IsSyncLinkHeld tells; the virtual handset's agent waits for it to let go.
#pragma once

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "sim/desk/SimDesktopWindows.h"
#include "sim/desk/SimEnvironment.h"
#include "sim/desk/SimHostState.h"
#include "sim/desk/SimHostVersion.h"
#include "sim/desk/SimProcesses.h"
#include "sim/desk/SimRegistry.h"
#include "sim/desk/SimServiceManager.h"

class CSimHost
{
public:
    // pClock, when given, spends the time-out of a close that a window refuses.
    explicit CSimHost(IClock* pClock = nullptr);
    CSimHost(const CSimHost&) = delete;
    CSimHost& operator=(const CSimHost&) = delete;

    // Points the context's host facilities at the ones this object owns; the
    // context must not outlive it.
    void Fill(PlatformContext& platform);
    CSimHostVersion& HostVersion() { return m_HostVersion; }
    CSimHostEnvironment& HostEnvironment() { return m_HostEnvironment; }
    CSimDesktopWindows& DesktopWindows() { return m_DesktopWindows; }
    CSimRegistry& Registry() { return m_Registry; }
    CSimProcesses& Processes() { return m_Processes; }
    CSimServiceManager& ServiceManager() { return m_ServiceManager; }

    // ---- Set-up and inspection (tests, simulated runs) ----
    // Host version; 5.1 at the start.
    void SetVersion(DWORD dwMajor, DWORD dwMinor);
    // An environment variable; a null value removes it.
    void SetEnvironment(const char* pszName, const char* pszValue);
    std::string GetCurrentDirText();
    void SetFreeSpaceBytes(QWORD qwBytes);
    // Files: an in-memory file by its full path. DeleteFile deletes such a file, or
    // else a real file (a relative path is taken from the current directory).
    void AddFile(const char* pszPath);
    bool HasFile(const char* pszPath);
    // Makes DeleteFile of this path (as given to DeleteFile) fail with dwError.
    void SetDeleteFailure(const char* pszPath, DWORD dwError);

    // Windows: one per class. A refusing window does not handle the close message:
    // the close spends its time-out and fails, and the window stays.
    void AddWindow(const char* pszClass, bool bRefusesClose = false);
    void SetWindowRefusesClose(const char* pszClass, bool bRefuses);
    bool HasWindow(const char* pszClass);
    // The time-outs the closes were sent with, in order.
    std::vector<DWORD> CloseTimeouts();

    void SetManagerEvent(bool bExists);
    bool HasManagerEvent();

    // Registry text values under the local-machine root; keys and value names are
    // compared without case, as on the desktop. A null value name is the default value.
    void SetRegistryText(const char* pszKey, const char* pszValueName, const char* pszText);
    void RemoveRegistryValue(const char* pszKey, const char* pszValueName);
    void RemoveRegistryKey(const char* pszKey);

    // Processes. StartProcess of the manager's path (from the registry key) starts
    // the sync software (see StartSyncSoftware); the path in quotes followed by
    // " /quit" ends the manager: its process, its event, and every window that
    // does not refuse to close. Any other command line starts a process named
    // after the program's base name.
    DWORD AddProcess(const char* pszName);
    int CountProcesses(const char* pszName);
    void SetProcessUnopenable(DWORD dwPid);
    void SetStartProcessFails(bool bFails);
    void SetEnumProcessesFails(bool bFails);

    // The service "wcesComm": present and stopped at the start.
    void SetServicePresent(bool bPresent);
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

    // The sync software running as after the user started it: the manager and
    // comm processes, the three windows, the manager event, the manager's path
    // under the registry key (when not set already), and the service running
    // when it is present.
    void StartSyncSoftware();
    bool IsSyncLinkHeld();

    // Every call through the host interfaces, in order.
    std::vector<std::string> Calls();
    // The calls that start with strPrefix, in order.
    std::vector<std::string> CallsStartingWith(const std::string& strPrefix);
    void ClearCalls();

private:
    CSimHostState m_State;
    CSimHostVersion m_HostVersion;
    CSimHostEnvironment m_HostEnvironment;
    CSimDesktopWindows m_DesktopWindows;
    CSimRegistry m_Registry;
    CSimProcesses m_Processes;
    CSimServiceManager m_ServiceManager;
};

// The simulated host serves every host facility (see CSimHost::Fill); this takes
// the place of the generic AttachHost, which would find none of the interfaces on it.
inline void AttachHost(PlatformContext& platform, CSimHost& host)
{
    host.Fill(platform);
}
