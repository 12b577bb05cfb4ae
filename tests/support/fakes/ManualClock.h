// A clock that only moves when someone sleeps, waits in vain or advances it: every
// Sleep and every timed-out wait adds its milliseconds to the tick count at once.
// No GoogleTest here: the fuzz targets use it too.
#pragma once

#include <mutex>
#include <vector>

#include "platform/Clock.h"

class CManualClock : public IClock
{
public:
    explicit CManualClock(DWORD dwStart = 0) : m_dwTicks(dwStart) {}

    DWORD GetTickCount() override;
    void Sleep(DWORD dwMs) override;
    // Returns at once: signalled when the event is, otherwise a time-out that moves
    // the clock by dwMs (a wait for ever moves it by nothing).
    int WaitForEvent(CEvent& event, DWORD dwMs) override;

    // Moves the clock without a sleep or a wait (time something else took).
    void Advance(DWORD dwMs);
    std::vector<DWORD> Sleeps();   // every Sleep, in order
    std::vector<DWORD> Waits();    // every wait that timed out, in order

private:
    std::mutex m_cs;
    DWORD m_dwTicks;
    std::vector<DWORD> m_Sleeps;
    std::vector<DWORD> m_Waits;
};
