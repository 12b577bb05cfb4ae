/*
 * Wraps a run's port driver and clock around one shared stop request. CCountingPortDriver passes
 * each call on to the machine's driver, cuts the written bytes into frames by their 8-byte heads,
 * and fails opens, reads and writes once CRunStop is requested. CRunClock cuts waits into slices
 * to see the stop and adds the skipped time to the inner tick count. CInterruptRule turns each
 * signal, with the driver's phase, into a warn or a stop and keeps the exit code. The counters are
 * read from other threads under m_csCount, and the observer is always called after that lock is
 * released.
 */
#include "cli/RunControl.h"

#include "common/ByteOrder.h"
#include "common/LastError.h"
#include "link/Downloader.h"

namespace
{
// A refused call looks like a port that has gone (EIO), so the run fails the way
// it fails on a handset pulled out.
void RefuseAfterStop()
{
    SetLastErrorCondition(std::errc::io_error);
}
}

PORT_HANDLE CCountingPortDriver::Open(const char* pszName)
{
    if (m_Stop.IsRequested())
    {
        RefuseAfterStop();
        return INVALID_PORT;
    }
    PORT_HANDLE hPort = m_Driver.Open(pszName);
    // The observer may change the last error, so the open's own error is saved here and put back
    // before returning.
    DWORD dwError = GetLastErrorCode();
    if (hPort != INVALID_PORT)
    {
        std::lock_guard<std::mutex> lock(m_csCount);
        ++m_nOpenPorts;
    }
    if (m_pObserver != nullptr)
        m_pObserver->OnPortOpen(hPort != INVALID_PORT);
    SetLastErrorCode(dwError);
    return hPort;
}

bool CCountingPortDriver::Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead)
{
    if (m_Stop.IsRequested())
    {
        *pdwRead = 0;
        RefuseAfterStop();
        return false;
    }
    return m_Driver.Read(hPort, pBuf, dwLen, pdwRead);
}

bool CCountingPortDriver::Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    if (m_Stop.IsRequested())
    {
        *pdwWritten = 0;
        RefuseAfterStop();
        return false;
    }
    bool bOk = m_Driver.Write(hPort, pBuf, dwLen, pdwWritten);
    DWORD dwError = GetLastErrorCode();
    if (*pdwWritten > 0)
    {
        // Only bytes the caller passed are counted, even if the driver reports more written than
        // dwLen.
        Count(pBuf, *pdwWritten > dwLen ? dwLen : *pdwWritten);
        if (m_pObserver != nullptr)
            m_pObserver->OnSent(BytesSent(), FramesSent(), UnfinishedFrameBytes());
    }
    SetLastErrorCode(dwError);
    return bOk;
}

bool CCountingPortDriver::GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts)
{
    return m_Driver.GetTimeouts(hPort, pTimeouts);
}

bool CCountingPortDriver::SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts)
{
    return m_Driver.SetTimeouts(hPort, pTimeouts);
}

void CCountingPortDriver::Close(PORT_HANDLE hPort)
{
    m_Driver.Close(hPort);
    {
        std::lock_guard<std::mutex> lock(m_csCount);
        if (m_nOpenPorts > 0)
            --m_nOpenPorts;
    }
    if (m_pObserver != nullptr)
        m_pObserver->OnPortClosed();
}

// Every frame starts with its command and its whole length (head and checksum
// included), so the stream is cut into frames without knowing the run.
void CCountingPortDriver::Count(const BYTE* pBuf, DWORD dwLen)
{
    // Example: a frame whose head gives length 20 is written as 5 bytes, then 15. The first write
    // leaves the head 5/8 full. The second finishes the head with 3 bytes, sets 12 bytes left,
    // takes them, counts one frame and resets the unfinished count to 0.
    std::lock_guard<std::mutex> lock(m_csCount);
    m_qwSent += dwLen;
    m_qwFrameSent += dwLen;
    while (dwLen > 0)
    {
        if (m_qwFrameLeft == 0)
        {
            m_Head[m_dwHeadBytes++] = *pBuf++;
            --dwLen;
            if (m_dwHeadBytes < sizeof(m_Head))
                continue;
            m_dwHeadBytes = 0;
            m_dwCommand = ReadLE32(m_Head);
            DWORD dwFrame = ReadLE32(m_Head + 4);
            // A length of 8 or less means the frame is only its head, so it is counted as soon as
            // the head is whole.
            m_qwFrameLeft = dwFrame > sizeof(m_Head) ? dwFrame - sizeof(m_Head) : 0;
            if (m_qwFrameLeft > 0)
                continue;
        }
        else
        {
            DWORD dwTake = m_qwFrameLeft < dwLen ? static_cast<DWORD>(m_qwFrameLeft) : dwLen;
            m_qwFrameLeft -= dwTake;
            pBuf += dwTake;
            dwLen -= dwTake;
            if (m_qwFrameLeft > 0)
                continue;
        }
        ++m_dwFrames;
        // What is left of this write belongs to the frames after this one.
        m_qwFrameSent = dwLen;
        if (m_dwCommand == CLOSING_COMMAND)
            m_bClosingSent = true;
    }
}

QWORD CCountingPortDriver::BytesSent()
{
    std::lock_guard<std::mutex> lock(m_csCount);
    return m_qwSent;
}

QWORD CCountingPortDriver::UnfinishedFrameBytes()
{
    std::lock_guard<std::mutex> lock(m_csCount);
    return m_qwFrameSent;
}

DWORD CCountingPortDriver::FramesSent()
{
    std::lock_guard<std::mutex> lock(m_csCount);
    return m_dwFrames;
}

int CCountingPortDriver::Phase()
{
    std::lock_guard<std::mutex> lock(m_csCount);
    if (m_bClosingSent)
        return RUN_PHASE_AFTER;
    // The closing frame outranks everything, so a run reports AFTER even though bytes were sent.
    return m_qwSent > 0 ? RUN_PHASE_SENDING : RUN_PHASE_BEFORE;
}

int CCountingPortDriver::OpenPorts()
{
    std::lock_guard<std::mutex> lock(m_csCount);
    return m_nOpenPorts;
}

CRunClock::CRunClock(IClock& inner, DWORD dwScale, CRunStop& stop) : m_Inner(inner), m_Stop(stop)
{
    constexpr DWORD SLICE_REAL_MS = 100;
    // A slice is measured on the inner clock, so it is 100 ms times the scale. For example, scale
    // 10 gives 1000 inner ms, which is about 100 ms real. A scale of 0 counts as 1, and the
    // product is capped so it fits a DWORD.
    QWORD qwSlice = static_cast<QWORD>(SLICE_REAL_MS) * (dwScale == 0 ? 1 : dwScale);
    m_dwSlice = qwSlice > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(qwSlice);
}

void CRunClock::WatchEvent(CEvent* pEvent, int nEvent)
{
    if (nEvent == WATCHED_EVENT_ARRIVAL)
        m_pArrival = pEvent;
    else if (nEvent == WATCHED_EVENT_REMOVAL)
        m_pRemoval = pEvent;
}

DWORD CRunClock::GetTickCount()
{
    // The skipped time makes a stopped wait look, to the run, as if it lasted its full length.
    return m_Inner.GetTickCount() + m_dwSkipped.load();
}

void CRunClock::Sleep(DWORD dwMs)
{
    // A zero or endless sleep is not timed against the stop event; once a stop is requested it
    // returns at once.
    if (dwMs == 0 || dwMs == WAIT_FOREVER)
    {
        if (!m_Stop.IsRequested())
            m_Inner.Sleep(dwMs);
        return;
    }
    DWORD dwStart = m_Inner.GetTickCount();
    // A timeout means the sleep ran its full length. For example, if a 3000 ms sleep is stopped at
    // 1000 ms, the 2000 ms left are added to the skipped time.
    if (m_Inner.WaitForEvent(m_Stop.Event(), dwMs) != EVENT_SIGNALLED)
        return;
    DWORD dwElapsed = m_Inner.GetTickCount() - dwStart;
    if (dwElapsed < dwMs)
        m_dwSkipped.fetch_add(dwMs - dwElapsed);
}

int CRunClock::WaitForEvent(CEvent& event, DWORD dwMs)
{
    int nEvent = WATCHED_EVENT_NONE;
    if (&event == m_pArrival)
        nEvent = WATCHED_EVENT_ARRIVAL;
    else if (&event == m_pRemoval)
        nEvent = WATCHED_EVENT_REMOVAL;
    if (nEvent == WATCHED_EVENT_NONE || m_pObserver == nullptr)
        return WaitInSlices(event, dwMs);
    m_pObserver->OnWaitStart(nEvent, GetTickCount(), dwMs);
    int nResult = WaitInSlices(event, dwMs);
    m_pObserver->OnWaitEnd(nEvent, nResult);
    return nResult;
}

int CRunClock::WaitInSlices(CEvent& event, DWORD dwMs)
{
    DWORD dwStart = m_Inner.GetTickCount();
    for (;;)
    {
        DWORD dwElapsed = m_Inner.GetTickCount() - dwStart;
        if (m_Stop.IsRequested())
        {
            // An endless wait adds nothing, since it has no length to make up.
            if (dwMs != WAIT_FOREVER && dwElapsed < dwMs)
                m_dwSkipped.fetch_add(dwMs - dwElapsed);
            return EVENT_TIMEOUT;
        }
        DWORD dwSlice = m_dwSlice;
        if (dwMs != WAIT_FOREVER)
        {
            // The last slice is cut to what remains, so the wait never runs past dwMs.
            DWORD dwLeft = dwElapsed < dwMs ? dwMs - dwElapsed : 0;
            if (dwLeft < dwSlice)
                dwSlice = dwLeft;
        }
        int nResult = m_Inner.WaitForEvent(event, dwSlice);
        if (nResult != EVENT_TIMEOUT)
            return nResult;
        // A slice timeout ends the wait only when the whole dwMs has passed on the inner clock.
        if (dwMs != WAIT_FOREVER && m_Inner.GetTickCount() - dwStart >= dwMs)
            return EVENT_TIMEOUT;
    }
}

int CInterruptRule::OnSignal(int nSignal, int nPhase)
{
    std::lock_guard<std::mutex> lock(m_csRule);
    DWORD dwNow = m_Clock.GetTickCount();
    // A termination request always stops, whatever the phase, and its exit code replaces any
    // earlier one.
    if (nSignal == STOP_SIGNAL_TERMINATE)
    {
        m_nExit = EXIT_TERMINATED;
        return STOP_ACTION_STOP;
    }
    // Example: a Ctrl-C while sending at tick 1000 warns. Another at 4000 stops with
    // EXIT_INTERRUPTED, but one at 7000 would warn again. Once a stop is decided, every later
    // Ctrl-C stops too.
    if (nPhase != RUN_PHASE_SENDING || m_nExit != 0 ||
        (m_bWarned && dwNow - m_dwWarnTick < SECOND_INTERRUPT_MS))
    {
        if (m_nExit == 0)
            m_nExit = EXIT_INTERRUPTED;
        return STOP_ACTION_STOP;
    }
    m_bWarned = true;
    m_dwWarnTick = dwNow;
    return STOP_ACTION_WARN;
}

int CInterruptRule::ExitCode()
{
    std::lock_guard<std::mutex> lock(m_csRule);
    return m_nExit;
}
