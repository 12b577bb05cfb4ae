/*
 * Keeps a tick count that moves only through Sleep, timed-out waits and Advance, all under one
 * mutex. WaitForEvent polls the event with a zero real wait, so callers never block.
 */
#include "ManualClock.h"

DWORD CManualClock::GetTickCount()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return m_dwTicks;
}

void CManualClock::Sleep(DWORD dwMs)
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_Sleeps.push_back(dwMs);
    m_dwTicks += dwMs;
}

int CManualClock::WaitForEvent(CEvent& event, DWORD dwMs)
{
    int nResult = event.WaitReal(std::chrono::nanoseconds(0), false);
    // A timed-out wait for ever moves and records nothing.
    if (nResult == EVENT_TIMEOUT && dwMs != WAIT_FOREVER)
    {
        std::lock_guard<std::mutex> lock(m_cs);
        // DWORD addition wraps around past its maximum.
        m_dwTicks += dwMs;
        m_Waits.push_back(dwMs);
    }
    return nResult;
}

void CManualClock::Advance(DWORD dwMs)
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_dwTicks += dwMs;
}

std::vector<DWORD> CManualClock::Sleeps()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return m_Sleeps;
}

std::vector<DWORD> CManualClock::Waits()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return m_Waits;
}
