// The sync software's device-connectivity service: pause, continue, start and
// stop it, keep it stopped during a download, and report failures.
#include <cstdio>
#include <system_error>

#include "common/LastError.h"
#include "common/Text.h"
#include "common/Trace.h"
#include "host/SyncService.h"

namespace
{
// The text goes to a trace line when quiet or when there is no message box; otherwise it goes to a
// "Status" box.
void ReportStatus(const PlatformContext& platform, const char* pszText, bool bQuiet)
{
    if (bQuiet || platform.pMessageBox == nullptr)
        Trace(false, "%s\r\n", pszText);
    else
        platform.pMessageBox->MessageBox(pszText, "Status", MB_STYLE_OK);
}
}

void ApiErrorExit(const PlatformContext& platform, const char* pszApiName, bool bTraceOnly)
{
    if (pszApiName == nullptr)
        return;
    // The code is read first, so the report carries the failing call's error even if formatting
    // the text sets another.
    DWORD dwError = GetLastErrorCode();
    char szSystemText[256];
    FormatErrorText(dwError, szSystemText, sizeof(szSystemText));
    char szText[4096];
    std::snprintf(szText, sizeof(szText), "API: %s ERR: %ld MSG: %s", pszApiName, static_cast<long>(dwError),
                  szSystemText);
    // The routing matches ReportStatus: bTraceOnly or no box gives a trace line; otherwise an
    // "Error" box with an information icon.
    if (bTraceOnly || platform.pMessageBox == nullptr)
        Trace(false, "%s\r\n", szText);
    else
        platform.pMessageBox->MessageBox(szText, "Error", MB_STYLE_OK | MB_STYLE_ICONINFORMATION);
}

// Handles are cached in the object. If the manager opens but the service does not, the manager
// handle is kept and the next call retries only the service.
bool CSyncServiceControl::OpenHandles(const PlatformContext& platform, bool bQuiet)
{
    IServiceManager* pServices = platform.pServiceManager;
    if (pServices == nullptr)
    {
        // A host without a service manager cannot open one.
        SetLastErrorCondition(std::errc::function_not_supported);
        ReportStatus(platform, "Fail OpenSCManager", bQuiet);
        return false;
    }
    // The handle is opened on first use only; later calls reuse the cached one.
    if (m_hManager == 0)
    {
        m_hManager = pServices->OpenServiceManager();
        if (m_hManager == 0)
        {
            ReportStatus(platform, "Fail OpenSCManager", bQuiet);
            return false;
        }
    }
    if (m_hService == 0)
    {
        m_hService = pServices->OpenService(m_hManager, SYNC_SERVICE_NAME);
        if (m_hService == 0)
        {
            ReportStatus(platform, "Fail OpenService", bQuiet);
            return false;
        }
    }
    return true;
}

// Polls from the state the caller already holds; the caller must hold m_csControl, because
// m_hService is used.
bool CSyncServiceControl::WaitForState(const PlatformContext& platform, DWORD* pdwState, DWORD dwState, bool bUntil,
                                       const char* pszApi, bool bQuiet)
{
    DWORD dwStart = platform.pClock->GetTickCount();
    // With bUntil true, it loops while the state differs from dwState; with bUntil false, it loops
    // while the state equals dwState. Example: a STOP_PENDING wait with bUntil false ends as soon
    // as the state reads STOPPED.
    while ((*pdwState == dwState) != bUntil)
    {
        // The unsigned subtraction still gives the right elapsed time when the tick count wraps
        // around.
        if (platform.pClock->GetTickCount() - dwStart >= SYNC_SERVICE_WAIT_LIMIT_MS)
        {
            // A service that never settles must not hold the caller for ever.
            SetLastErrorCondition(std::errc::timed_out);
            ApiErrorExit(platform, pszApi, bQuiet);
            return false;
        }
        // Sleeping comes before the query, so the first check after the control call is one poll
        // interval later.
        platform.pClock->Sleep(SYNC_SERVICE_POLL_MS);
        DWORD dwNow = 0;
        if (!platform.pServiceManager->QueryServiceState(m_hService, &dwNow))
            return true;
        *pdwState = dwNow;
    }
    return true;
}

int CSyncServiceControl::Control(const PlatformContext& platform, const char* pszCommand, bool bQuiet)
{
    // Serialises the keep-stopped thread's STOP calls with commands from the worker thread.
    std::lock_guard<std::mutex> lock(m_csControl);
    if (!OpenHandles(platform, bQuiet))
        return 0;
    IServiceManager* pServices = platform.pServiceManager;

    // The current state picks what the command does. Example: "STOP" on a paused service, or
    // "PAUSE" on a stopped one, does nothing and still returns 0.
    DWORD dwState = 0;
    if (!pServices->QueryServiceState(m_hService, &dwState))
    {
        ApiErrorExit(platform, "QueryServiceStatus", bQuiet);
        return 0;
    }

    if (SameTextNoCase(pszCommand, "PAUSE") && dwState == SERVICE_STATE_RUNNING)
    {
        // ControlService writes the state it reports back into dwState, which becomes the starting
        // point of the wait.
        if (!pServices->ControlService(m_hService, SERVICE_CONTROL_CODE_PAUSE, &dwState))
        {
            ApiErrorExit(platform, "ControlService", bQuiet);
            return 0;
        }
        // PAUSE and CONTINUE form one chain, and START and STOP form a second chain that reads the
        // dwState left by the first.
        if (!WaitForState(platform, &dwState, SERVICE_STATE_PAUSED, true, "ControlService", bQuiet))
            return 0;
    }
    else if (SameTextNoCase(pszCommand, "CONTINUE") && dwState == SERVICE_STATE_PAUSED)
    {
        if (!pServices->ControlService(m_hService, SERVICE_CONTROL_CODE_CONTINUE, &dwState))
        {
            ApiErrorExit(platform, "ControlService", bQuiet);
            return 0;
        }
        if (!WaitForState(platform, &dwState, SERVICE_STATE_RUNNING, true, "ControlService", bQuiet))
            return 0;
    }

    if (SameTextNoCase(pszCommand, "START") && dwState == SERVICE_STATE_STOPPED)
    {
        if (!pServices->StartService(m_hService))
        {
            ApiErrorExit(platform, "StartService", bQuiet);
            return 0;
        }
        // The state is set to pending by hand because StartService reports none. The wait then
        // polls until the service leaves START_PENDING. Its timeout is reported, but the call
        // still returns 0.
        dwState = SERVICE_STATE_START_PENDING;
        WaitForState(platform, &dwState, SERVICE_STATE_START_PENDING, false, "StartService", bQuiet);
    }
    else if (SameTextNoCase(pszCommand, "STOP") && dwState == SERVICE_STATE_RUNNING)
    {
        if (!pServices->ControlService(m_hService, SERVICE_CONTROL_CODE_STOP, &dwState))
        {
            ApiErrorExit(platform, "ControlService", bQuiet);
            return 0;
        }
        // Waits until the service leaves STOP_PENDING; as with START, a timeout is only reported.
        WaitForState(platform, &dwState, SERVICE_STATE_STOP_PENDING, false, "ControlService", bQuiet);
    }
    // Every path returns 0, success or failure; failures are visible only through their reports.
    return 0;
}

int ControlSyncService(const PlatformContext& platform, CSyncServiceControl& service, const char* pszCommand)
{
    return service.Control(platform, pszCommand, false);
}

int KeepServiceStopped(const PlatformContext& platform, CSyncServiceControl& service, std::atomic<int>* pDone)
{
    if (pDone == nullptr)
        return 0;
    // The flag is checked before each pass. Setting *pDone non-zero ends the thread within about
    // one 100 ms sleep plus one Control call.
    while (pDone->load() == 0)
    {
        // bQuiet is true, so failures on this background thread become trace lines and never
        // message boxes.
        service.Control(platform, "STOP", true);
        platform.pClock->Sleep(SYNC_KEEP_STOPPED_POLL_MS);
    }
    return 0;
}
