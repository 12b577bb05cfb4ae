// What vuqctl flash puts around a run without changing it: a port driver that
// counts what goes out to the handset and refuses further work once a stop was
// asked for, a clock whose waits end early on that request and that tells which
// port waits the run is in, and the rule that decides what Ctrl-C and a
// termination request do at each moment of a run.
//
// A stop never cuts a piece in two: the run writes a frame in pieces, one port
// write each, and a refused write fails the download as a vanished port does. The
// run then ends through its own failure path, which closes the port.
#pragma once

#include <atomic>
#include <mutex>

#include "common/Types.h"
#include "platform/Clock.h"
#include "platform/PortDriver.h"

// Where a run is, as the bytes on its port tell: nothing sent yet, frames going
// out (from the first byte to the end of the closing frame), the closing frame sent.
enum RUN_PHASE
{
    RUN_PHASE_BEFORE = 0,
    RUN_PHASE_SENDING = 1,
    RUN_PHASE_AFTER = 2,
};

// The events of the link whose waits are port waits.
enum WATCHED_EVENT
{
    WATCHED_EVENT_NONE = 0,
    WATCHED_EVENT_ARRIVAL = 1,   // a download port appearing
    WATCHED_EVENT_REMOVAL = 2,   // the handset leaving the bus after phase 1
};

// The requests that reach vuqctl from outside.
enum STOP_SIGNAL
{
    STOP_SIGNAL_INTERRUPT = 1,   // Ctrl-C (SIGINT, CTRL_C_EVENT)
    STOP_SIGNAL_TERMINATE = 2,   // SIGTERM, a closing console, Ctrl-Break
};

constexpr int EXIT_INTERRUPTED = 130;   // 128 + SIGINT
constexpr int EXIT_TERMINATED = 143;    // 128 + SIGTERM

// What a run's progress display learns from the port and the clock. Called on the
// run's threads, never under a lock of the caller.
class IFlashObserver
{
public:
    virtual ~IFlashObserver() = default;
    // After each write that sent bytes: the bytes and the whole frames sent so far,
    // and the bytes sent of the frame that is not whole yet.
    virtual void OnSent(QWORD qwBytes, DWORD dwFrames, QWORD qwUnfinished) = 0;
    // A wait on a watched event starts at the run clock's dwTick, for up to dwMs.
    virtual void OnWaitStart(int nEvent, DWORD dwTick, DWORD dwMs) = 0;
    virtual void OnWaitEnd(int nEvent, int nResult) = 0;
    // The port driver opened a port (bOpened) or failed to, or closed one.
    virtual void OnPortOpen(bool bOpened) = 0;
    virtual void OnPortClosed() = 0;
};

// The request to stop, shared by the port driver and the clock.
class CRunStop
{
public:
    void Request()
    {
        m_bRequested.store(true);
        m_Requested.Set();
    }
    bool IsRequested() const { return m_bRequested.load(); }
    CEvent& Event() { return m_Requested; }

private:
    std::atomic<bool> m_bRequested{false};
    CEvent m_Requested{true, false};
};

// The run's port driver in front of the machine's: counts the bytes and frames
// written (a frame's head says its length), and once a stop was asked for, opens,
// reads and writes fail at once as on a port that has gone.
class CCountingPortDriver : public IPortDriver
{
public:
    CCountingPortDriver(IPortDriver& driver, CRunStop& stop) : m_Driver(driver), m_Stop(stop) {}
    void SetObserver(IFlashObserver* pObserver) { m_pObserver = pObserver; }

    PORT_HANDLE Open(const char* pszName) override;
    bool Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead) override;
    bool Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten) override;
    bool GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts) override;
    bool SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts) override;
    void Close(PORT_HANDLE hPort) override;

    QWORD BytesSent();
    DWORD FramesSent();   // whole frames
    QWORD UnfinishedFrameBytes();
    int Phase();          // RUN_PHASE_...
    // Ports opened and not closed yet.
    int OpenPorts();

private:
    void Count(const BYTE* pBuf, DWORD dwLen);

    IPortDriver& m_Driver;
    CRunStop& m_Stop;
    IFlashObserver* m_pObserver = nullptr;
    std::mutex m_csCount;
    QWORD m_qwSent = 0;
    DWORD m_dwFrames = 0;
    BYTE m_Head[8] = {};
    DWORD m_dwHeadBytes = 0;
    QWORD m_qwFrameLeft = 0;    // bytes of the current frame still to come after its head
    QWORD m_qwFrameSent = 0;    // bytes of the current frame sent
    DWORD m_dwCommand = 0;      // the current frame's command
    bool m_bClosingSent = false;
    int m_nOpenPorts = 0;
};

// The run's clock in front of the machine's: once a stop was asked for, every
// sleep and wait ends at once and the tick count moves on by the time they would
// have taken, so the run's time limits run out in their normal way. Waits on a
// watched event are reported to the observer.
class CRunClock : public IClock
{
public:
    // dwScale: how much faster than real time inner runs (a wait is cut into
    // slices of about 100 ms real time to see a stop).
    CRunClock(IClock& inner, DWORD dwScale, CRunStop& stop);
    void SetObserver(IFlashObserver* pObserver) { m_pObserver = pObserver; }
    void WatchEvent(CEvent* pEvent, int nEvent);

    DWORD GetTickCount() override;
    void Sleep(DWORD dwMs) override;
    int WaitForEvent(CEvent& event, DWORD dwMs) override;

private:
    int WaitInSlices(CEvent& event, DWORD dwMs);

    IClock& m_Inner;
    DWORD m_dwSlice;
    CRunStop& m_Stop;
    IFlashObserver* m_pObserver = nullptr;
    std::atomic<DWORD> m_dwSkipped{0};
    CEvent* m_pArrival = nullptr;
    CEvent* m_pRemoval = nullptr;
};

// What Ctrl-C and a termination request do. Before anything was sent and after
// the closing frame a request stops the run at once. While frames go out, the first
// Ctrl-C only warns (stopping can leave the handset unusable); a second one within
// SECOND_INTERRUPT_MS, or a termination request, stops it at the next piece.
enum STOP_ACTION
{
    STOP_ACTION_WARN = 0,
    STOP_ACTION_STOP = 1,
};

class CInterruptRule
{
public:
    static constexpr DWORD SECOND_INTERRUPT_MS = 5000;

    // clock: real time, for the pause between two Ctrl-C.
    explicit CInterruptRule(IClock& clock) : m_Clock(clock) {}

    // The action for nSignal (STOP_SIGNAL_...) in nPhase (RUN_PHASE_...).
    int OnSignal(int nSignal, int nPhase);
    // EXIT_INTERRUPTED or EXIT_TERMINATED once a stop was decided, 0 before.
    int ExitCode();

private:
    IClock& m_Clock;
    std::mutex m_csRule;
    bool m_bWarned = false;
    DWORD m_dwWarnTick = 0;
    int m_nExit = 0;
};
