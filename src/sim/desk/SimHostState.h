// What the facilities of the simulated host (CSimHost) share: the one lock over
// all of their state, the record of every call through them, and the sync
// software, which spans several facilities: its manager's path in the registry,
// its processes, its windows and named event, and its service.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/Types.h"

// What the sync software consists of on the desktop.
constexpr char SIM_CLASS_APP_MANAGER[] = "CEAppMgr";
constexpr char SIM_CLASS_SYNC_MANAGER[] = "SyncMgrUI";
constexpr char SIM_CLASS_CONNECTION_MANAGER[] = "DccMan Class";
constexpr char SIM_MANAGER_EVENT[] = "Microsoft Windows CE Services Manager Event";
constexpr char SIM_MANAGER_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WCESMGR.EXE";
constexpr char SIM_MANAGER_PATH[] = "C:\\Program Files\\Microsoft ActiveSync\\WCESMGR.EXE";
constexpr char SIM_MANAGER_PROCESS[] = "wcesmgr.exe";
constexpr char SIM_COMM_PROCESS[] = "wcescomm.exe";
constexpr char SIM_SERVICE_NAME[] = "wcesComm";

// Exit code reported for a process that still runs.
constexpr DWORD SIM_STILL_ACTIVE = 259;

class CSimDesktopWindows;
class CSimRegistry;
class CSimProcesses;
class CSimServiceManager;

class CSimHostState
{
public:
    CSimHostState() = default;
    CSimHostState(const CSimHostState&) = delete;
    CSimHostState& operator=(const CSimHostState&) = delete;

    // The facilities the sync software spans; the owner connects them once,
    // before any call, and they outlive this object's use.
    void Connect(CSimDesktopWindows* pWindows, CSimRegistry* pRegistry, CSimProcesses* pProcesses,
                 CSimServiceManager* pServiceManager);

    // The lock every facility holds while it reads or changes its state.
    std::mutex& Mutex() { return m_csState; }

    // Adds a call to the record (the lock is held).
    void Record(const std::string& strCall);
    // Every recorded call, in order.
    std::vector<std::string> Calls();
    // The recorded calls that start with strPrefix, in order.
    std::vector<std::string> CallsStartingWith(const std::string& strPrefix);
    void ClearCalls();

    // ---- The sync software (the lock is held) ----
    // The manager's path: the default value under its registry key when set and
    // not empty, else where it is installed.
    std::string ManagerPathLocked();
    // Starts what of the sync software does not run: the manager and comm
    // processes, the three windows, and the manager event.
    void StartSyncSoftwareLocked();
    // The manager quits: its process and its event go, and every window that
    // does not refuse to close.
    void QuitManagerLocked();

    // ---- The sync software (these take the lock) ----
    // As after the user started it: StartSyncSoftwareLocked, the manager's path
    // under the registry key (when not set already), and the service running
    // when it is present.
    void StartSyncSoftware();
    // True while a manager or comm process runs or the service is not stopped.
    bool IsSyncLinkHeld();

private:
    std::mutex m_csState;
    std::vector<std::string> m_Calls;
    CSimDesktopWindows* m_pWindows = nullptr;
    CSimRegistry* m_pRegistry = nullptr;
    CSimProcesses* m_pProcesses = nullptr;
    CSimServiceManager* m_pServiceManager = nullptr;
};
