// Ctrl-C, Ctrl-Break and a closing console on Windows: the console control
// handler runs on a thread the system starts for it, so it hands the request to
// the sink directly. A closing console ends the process once the handler returns:
// the handler waits (a few seconds at most) until the watch ends, so the run can
// stop at a safe point and clean up first.
#include <mutex>

#include "cli/LocalMachine.h"
#include "cli/RunControl.h"
#include "platform/win32/Win32SystemHeaders.h"

namespace
{
constexpr unsigned CLOSE_WAIT_MS = 4500;

std::mutex g_csSink;
IStopSignalSink* g_pSink = nullptr;
HANDLE g_hWatchEnded = nullptr;

BOOL WINAPI OnConsoleControl(WIN_DWORD dwType)
{
    int nSignal = dwType == CTRL_C_EVENT ? STOP_SIGNAL_INTERRUPT : STOP_SIGNAL_TERMINATE;
    HANDLE hEnded = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_csSink);
        if (g_pSink == nullptr)
            return FALSE;
        g_pSink->OnStopSignal(nSignal);
        hEnded = g_hWatchEnded;
    }
    if (dwType == CTRL_CLOSE_EVENT || dwType == CTRL_LOGOFF_EVENT || dwType == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(hEnded, CLOSE_WAIT_MS);
    return TRUE;
}

class CWin32StopSignalWatch : public CStopSignalWatch
{
public:
    explicit CWin32StopSignalWatch(IStopSignalSink& sink)
    {
        std::lock_guard<std::mutex> lock(g_csSink);
        g_pSink = &sink;
        g_hWatchEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }

    ~CWin32StopSignalWatch() override
    {
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        std::lock_guard<std::mutex> lock(g_csSink);
        g_pSink = nullptr;
        // The handle stays open: a handler of a closing console may still wait on it
        // until the process ends.
        ::SetEvent(g_hWatchEnded);
    }
};
}

std::unique_ptr<CStopSignalWatch> WatchStopSignals(IStopSignalSink& sink)
{
    return std::make_unique<CWin32StopSignalWatch>(sink);
}
