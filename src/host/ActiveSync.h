// The desktop sync software (its manager, windows and processes): shut down
// before an update so that the USB link is free, and brought back afterwards.
#pragma once

#include "common/Types.h"
#include "platform/Platform.h"

// Names the sync software is known by.
constexpr char SYNC_CLASS_APP_MANAGER[] = "CEAppMgr";
constexpr char SYNC_CLASS_SYNC_MANAGER[] = "SyncMgrUI";
constexpr char SYNC_CLASS_CONNECTION_MANAGER[] = "DccMan Class";
constexpr char SYNC_MANAGER_EVENT[] = "Microsoft Windows CE Services Manager Event";
constexpr char SYNC_MANAGER_KEY_QUIT[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WCESMGR.EXE";
constexpr char SYNC_MANAGER_KEY_RESTART[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WCESMGR.EXE";
constexpr char SYNC_MANAGER_PROCESS[] = "wcesmgr.exe";
constexpr char SYNC_COMM_PROCESS[] = "wcescomm.exe";

constexpr DWORD SYNC_WINDOW_CLOSE_TIMEOUT_MS = 2000;
constexpr DWORD SYNC_PROCESS_LIST_SIZE = 1024;

// Reads the sync manager's path from the registry (the default value of
// SYNC_MANAGER_KEY_QUIT). False when the key or value is missing or empty.
bool ReadSyncManagerPath(const PlatformContext& platform, char* pszPath, size_t nLen);

// Asks the running manager to quit: starts the manager's path (from the registry)
// in quotes followed by " /quit". False when the path is missing or empty, or the
// start failed.
bool QuitActiveSync(const PlatformContext& platform);

// Closes the sync software's windows (2000 ms each) and asks the manager to quit.
// False when a "DccMan Class", "CEAppMgr" or "SyncMgrUI" window is still there at
// the end; true otherwise.
bool CloseActiveSync(const PlatformContext& platform);

// Terminates every process named "wcesmgr.exe" or "wcescomm.exe" (without case).
// When the process list cannot be read, writes "EnumProcesses error\n" to
// standard output and terminates nothing.
void KillActiveSyncProcesses(const PlatformContext& platform);

// Starts the manager again from its registry path; reports a missing key, a
// missing value or a failed start in a message box.
void RestartActiveSync(const PlatformContext& platform);
