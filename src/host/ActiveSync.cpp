// Closing, killing and restarting the desktop sync software around an update.
// A facility the host does not have (see PlatformContext) finds nothing.
#include <cstdio>
#include <system_error>

#include "common/LastError.h"
#include "common/Text.h"
#include "common/Trace.h"
#include "host/ActiveSync.h"

namespace
{
// Returns 0, meaning no window, when the host has no desktop-window facility, so callers need no
// null check of their own.
WINDOW_HANDLE FindWindowOfClass(const PlatformContext& platform, const char* pszClass)
{
    return platform.pDesktopWindows != nullptr ? platform.pDesktopWindows->FindWindowByClass(pszClass) : 0;
}

// Sends the close message to the first window of a class, if there is one.
void CloseWindowOfClass(const PlatformContext& platform, const char* pszClass)
{
    // A non-zero handle can only come from pDesktopWindows, so the dereference below runs only
    // when that facility exists.
    WINDOW_HANDLE hWnd = FindWindowOfClass(platform, pszClass);
    if (hWnd != 0)
        platform.pDesktopWindows->SendCloseWithTimeout(hWnd, SYNC_WINDOW_CLOSE_TIMEOUT_MS);
}

// Closes the windows of a class and tells whether one is still there.
bool CloseAndCheckGone(const PlatformContext& platform, const char* pszClass)
{
    // Returns true when no window of the class is left after the close message; a host without
    // desktop windows always gives true.
    CloseWindowOfClass(platform, pszClass);
    return FindWindowOfClass(platform, pszClass) == 0;
}

// False both when the named event cannot be opened and when the host has no desktop-window
// facility; in the second case the last error is set to the "file not found" condition.
bool ManagerEventExists(const PlatformContext& platform)
{
    if (platform.pDesktopWindows == nullptr)
    {
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return false;
    }
    return platform.pDesktopWindows->OpenNamedEvent(SYNC_MANAGER_EVENT);
}

// Without a registry facility, the result mimics a missing key: *phKey is zeroed and the result
// and last error are REG_RESULT_FILE_NOT_FOUND. Callers then never reach platform.pRegistry.
LONG OpenRegistryKey(const PlatformContext& platform, const char* pszKey, REG_KEY* phKey)
{
    if (platform.pRegistry == nullptr)
    {
        *phKey = 0;
        SetLastErrorCode(static_cast<DWORD>(REG_RESULT_FILE_NOT_FOUND));
        return REG_RESULT_FILE_NOT_FOUND;
    }
    return platform.pRegistry->RegOpenKey(pszKey, phKey);
}

// Without a process facility, it fails with the "not supported" condition rather than
// dereferencing a null pointer.
bool StartProgram(const PlatformContext& platform, const char* pszCommandLine)
{
    if (platform.pProcesses == nullptr)
    {
        SetLastErrorCondition(std::errc::function_not_supported);
        return false;
    }
    return platform.pProcesses->StartProcess(pszCommandLine);
}
}

bool ReadSyncManagerPath(const PlatformContext& platform, char* pszPath, size_t nLen)
{
    if (pszPath == nullptr || nLen == 0)
        return false;
    // The buffer is emptied first, so every failure path leaves an empty string behind.
    pszPath[0] = '\0';
    REG_KEY hKey = 0;
    if (OpenRegistryKey(platform, SYNC_MANAGER_KEY_QUIT, &hKey) != REG_RESULT_SUCCESS)
        return false;
    // The null value name reads the key's default value. The key is closed whatever the query
    // gave.
    LONG lResult = platform.pRegistry->RegQueryText(hKey, nullptr, pszPath, static_cast<DWORD>(nLen));
    platform.pRegistry->RegCloseKey(hKey);
    // A value that reads as empty counts as missing, so QuitActiveSync never runs a bare " /quit".
    return lResult == REG_RESULT_SUCCESS && pszPath[0] != '\0';
}

bool QuitActiveSync(const PlatformContext& platform)
{
    char szPath[MAX_PATH_LEN] = {};
    if (!ReadSyncManagerPath(platform, szPath, sizeof(szPath)))
        return false;

    char szCommandLine[MAX_PATH_LEN + 16];
    // The quotes keep a path with spaces as one program name on the command line.
    std::snprintf(szCommandLine, sizeof(szCommandLine), "\"%s\" /quit", szPath);
    return StartProgram(platform, szCommandLine);
}

bool CloseActiveSync(const PlatformContext& platform)
{
    // The user-facing windows are closed first. The manager is then asked to quit only if its
    // named event exists, that is, only if it is running. The sync manager's window gets a second
    // close before the checks.
    CloseWindowOfClass(platform, SYNC_CLASS_APP_MANAGER);
    CloseWindowOfClass(platform, SYNC_CLASS_SYNC_MANAGER);
    if (ManagerEventExists(platform))
        QuitActiveSync(platform);
    CloseWindowOfClass(platform, SYNC_CLASS_SYNC_MANAGER);
    // Each class is checked in turn, and the first one still present ends the call with false.
    if (!CloseAndCheckGone(platform, SYNC_CLASS_CONNECTION_MANAGER))
        return false;
    if (!CloseAndCheckGone(platform, SYNC_CLASS_APP_MANAGER))
        return false;
    if (!CloseAndCheckGone(platform, SYNC_CLASS_SYNC_MANAGER))
        return false;
    return true;
}

void KillActiveSyncProcesses(const PlatformContext& platform)
{
    IProcesses* pProcesses = platform.pProcesses;
    if (pProcesses == nullptr)
        return;
    // Only the first SYNC_PROCESS_LIST_SIZE ids are read; the loop below also caps at that size in
    // case dwCount reports more.
    DWORD dwPids[SYNC_PROCESS_LIST_SIZE];
    DWORD dwCount = 0;
    if (!pProcesses->EnumProcesses(dwPids, SYNC_PROCESS_LIST_SIZE, &dwCount))
    {
        std::fputs("EnumProcesses error\n", stdout);
        std::fflush(stdout);
        return;
    }
    for (DWORD i = 0; i < dwCount && i < SYNC_PROCESS_LIST_SIZE; ++i)
    {
        // The placeholder never matches either sync name, so a process that cannot be opened or
        // named is left alone.
        char szName[MAX_PATH_LEN] = "<unknown>";
        PROCESS_HANDLE hProcess = pProcesses->OpenProcess(dwPids[i]);
        if (hProcess != 0 && !pProcesses->GetProcessBaseName(hProcess, szName, sizeof(szName)))
            std::snprintf(szName, sizeof(szName), "<unknown>");
        // Example: "WCESMGR.EXE" matches SYNC_MANAGER_PROCESS because the comparison ignores case.
        bool bSync = SameTextNoCase(szName, SYNC_MANAGER_PROCESS) || SameTextNoCase(szName, SYNC_COMM_PROCESS);
        if (hProcess != 0 && bSync)
        {
            // The exit code read here is passed on to TerminateProcess as the code it ends with.
            DWORD dwExitCode = 0;
            pProcesses->GetProcessExitCode(hProcess, &dwExitCode);
            pProcesses->TerminateProcess(hProcess, dwExitCode);
        }
        // Every handle that was opened is closed, sync process or not.
        if (hProcess != 0)
            pProcesses->CloseProcess(hProcess);
    }
}

void RestartActiveSync(const PlatformContext& platform)
{
    REG_KEY hKey = 0;
    // Each failure is shown to the user and ends the restart. Nothing is returned to the caller.
    if (OpenRegistryKey(platform, SYNC_MANAGER_KEY_RESTART, &hKey) != REG_RESULT_SUCCESS)
    {
        ShowAppMessage(platform, "RegOpenKey error");
        return;
    }
    char szPath[MAX_PATH_LEN] = {};
    // The default value is read into a zeroed buffer, and the key is closed before the result is
    // checked.
    LONG lResult = platform.pRegistry->RegQueryText(hKey, nullptr, szPath, sizeof(szPath));
    platform.pRegistry->RegCloseKey(hKey);
    if (lResult != REG_RESULT_SUCCESS)
    {
        ShowAppMessage(platform, "RegQueryKey error: ActiveSync in Finish.");
        return;
    }
    if (!StartProgram(platform, szPath))
        ShowAppMessage(platform, "CreateProcess failed: ActiveSync in Finish.");
}
