// The sync software's device-connectivity service: paused, stopped or started
// on request, and kept stopped during the download on hosts that have it.
#pragma once

#include <atomic>
#include <mutex>

#include "common/Types.h"
#include "platform/Platform.h"

constexpr char SYNC_SERVICE_NAME[] = "wcesComm";

constexpr DWORD SYNC_SERVICE_POLL_MS = 1000;          // a pending service is asked once a second
constexpr DWORD SYNC_SERVICE_WAIT_LIMIT_MS = 60000;   // and given at most a minute
constexpr DWORD SYNC_KEEP_STOPPED_POLL_MS = 100;

// Reports a failed call and does not exit, whatever its name says. The report
// reads "API: %s ERR: %ld MSG: %s" (the call's name, the thread's last error and
// its text) and goes to the "Error" message box, or to a trace line when
// bTraceOnly is set (a background thread must not raise boxes) or there is no
// message box. A service failure thus never ends an update in the middle of a
// download. A null pszApiName reports nothing.
void ApiErrorExit(const PlatformContext& platform, const char* pszApiName, bool bTraceOnly = false);

// The device-connectivity service "wcesComm" of one host. Its manager and service
// handles are opened on first use and kept for the life of the object, which the
// program owns (it outlives every run); the platform context comes with each call.
class CSyncServiceControl
{
public:
    CSyncServiceControl() = default;
    CSyncServiceControl(const CSyncServiceControl&) = delete;
    CSyncServiceControl& operator=(const CSyncServiceControl&) = delete;

    // Applies a command ("PAUSE", "CONTINUE", "START", "STOP", without case) to the
    // service according to its state, and waits (once a second, at most 60 s per
    // wait) for a pending state to settle. Failures are reported through
    // ApiErrorExit (as trace lines when bQuiet) and end the call. Returns 0.
    int Control(const PlatformContext& platform, const char* pszCommand, bool bQuiet);

private:
    bool OpenHandles(const PlatformContext& platform, bool bQuiet);
    // Queries once a second until the state is dwState (bUntil) or is no longer
    // dwState (!bUntil). A failed query ends the wait quietly with the last state
    // read (true). False when the time limit passed; that is reported under pszApi.
    bool WaitForState(const PlatformContext& platform, DWORD* pdwState, DWORD dwState, bool bUntil,
                      const char* pszApi, bool bQuiet);

    std::mutex m_csControl;   // one command at a time: the worker and the keep-stopped thread
    SC_HANDLE_T m_hManager = 0;
    SC_HANDLE_T m_hService = 0;
};

// The command on the host's service control (message boxes on failure). Returns 0.
int ControlSyncService(const PlatformContext& platform, CSyncServiceControl& service, const char* pszCommand);

// Thread procedure: while *pDone is 0, sends "STOP" to the service (failures are
// traced, never shown or fatal) and sleeps 100 ms. Returns 0 once *pDone is non-zero.
int KeepServiceStopped(const PlatformContext& platform, CSyncServiceControl& service, std::atomic<int>* pDone);
