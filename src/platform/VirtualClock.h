// A clock whose time moves only when every thread of a run waits: each wait through
// it holds a record (its deadline, the event it waits on); once every thread that
// takes part waits and none of them has been woken, time jumps to the earliest
// deadline and the waits that end there are released. A run whose waits add up to
// minutes of clock time thus costs only the time its threads compute.
//
// Exact, not heuristic: a thread that sets an event marks the event's waiters as
// runnable before Set returns (the clock is the event's waker), so a setter that
// waits right after can never make time jump while the woken thread has not run yet.
// Every thread of the run takes part: the caller of the run registers itself with
// ThreadStarting/ThreadEnded, and the run's own threads are started through
// StartClockThread and joined through JoinClockThread. A join waits until the
// joined thread has ended.
//
// A state in which every thread waits without a limit can never end: the clock then
// calls its stall handler (by default it aborts the process).
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"

class CVirtualClock : public IClock, private IEventWaker
{
public:
    explicit CVirtualClock(DWORD dwTickStart = 0);
    ~CVirtualClock() override;
    CVirtualClock(const CVirtualClock&) = delete;
    CVirtualClock& operator=(const CVirtualClock&) = delete;

    DWORD GetTickCount() override;
    void Sleep(DWORD dwMs) override;
    int WaitForEvent(CEvent& event, DWORD dwMs) override;

    void ThreadStarting() override;
    void ThreadEnded() override;
    void JoinStarting(std::thread::id idThread) override;
    void JoinEnded(std::thread::id idThread) override;

    // Clock time since construction, in ms, 64 bits.
    QWORD NowMs();
    // Threads taking part now.
    int Participants();
    // How many times time has jumped.
    QWORD Jumps();
    // Called (with the clock's lock held) when no wait can ever end; it should not
    // return. pszWhat says why.
    void SetStallHandler(std::function<void(const char* pszWhat)> fnStall);

private:
    struct WAIT_RECORD
    {
        QWORD qwDeadline = 0;           // NO_DEADLINE: none
        CEvent* pEvent = nullptr;       // null: a sleep or a join
        std::thread::id idJoined;       // a join: the thread it waits for
        bool bJoin = false;
        bool bArmed = false;            // counts as waiting (the event's waker is in place)
        bool bWoken = false;            // released: its thread is about to run
        std::condition_variable cvWoken;   // its thread waits on this (one thread each)
    };

    void OnEventChanged(CEvent* pEvent) override;
    // Waits until the record is woken; the record is in m_Waits, the lock held.
    void Block(std::unique_lock<std::mutex>& lock, WAIT_RECORD& record);
    void Remove(WAIT_RECORD* pRecord);
    static void Wake(WAIT_RECORD* pRecord);
    // Jumps to the earliest deadline when every participant waits.
    void AdvanceIfAllWait();
    void Stall(const char* pszWhat);

    DWORD m_dwTickStart;
    std::mutex m_csState;
    QWORD m_qwNow = 0;
    QWORD m_qwJumps = 0;
    int m_nParticipants = 0;
    std::vector<WAIT_RECORD*> m_Waits;
    std::list<WAIT_RECORD> m_Joins;   // the joiners block in the join, not on the records
    std::multiset<std::thread::id> m_Ended;   // ended, not yet joined
    std::function<void(const char*)> m_fnStall;
};
