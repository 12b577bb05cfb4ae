// Time and events. Every wait of the system goes through IClock, so that tests
// can run the product's long waits (10 s, 60 s, 360 s...) scaled down while
// production keeps the exact times.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/Types.h"

// Outcome of a wait on an event.
enum EVENT_WAIT_RESULT
{
    EVENT_SIGNALLED = 0,
    EVENT_TIMEOUT = 1,
    EVENT_ABANDONED = 2,
    EVENT_FAILED = 3,
};

class CEvent;

// Told when an event it waits on changes (set, abandoned, broken). A clock that
// keeps its own time (CVirtualClock) attaches itself to the events its waits use,
// so it knows which waiting thread can run again before it lets time jump.
class IEventWaker
{
public:
    virtual ~IEventWaker() = default;
    // Called with the event's lock held: the callee takes no event's lock.
    virtual void OnEventChanged(CEvent* pEvent) = 0;
};

// An auto-reset or manual-reset event, unnamed. An auto-reset event releases one
// wait and returns to unsignalled; a manual-reset one stays signalled until Reset.
class CEvent
{
public:
    CEvent(bool bManualReset, bool bInitialState);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    // Set with the waiters woken while the lock is held: for a setter on another
    // thread whose waiter may destroy the event as soon as it sees the signal (the
    // setter is done with the event before the waiter can have the lock).
    void SetUnderLock();
    void Reset();
    // Makes the next wait report EVENT_ABANDONED (an owner that went away).
    void Abandon();
    // Makes every later wait report EVENT_FAILED (a handle that no longer works).
    void Break();
    bool IsSignalled();

    // Waits in real time; clocks convert their milliseconds into this.
    int WaitReal(std::chrono::nanoseconds nsTimeout, bool bForever);

    // The waker told of every change until each attach is matched by a detach (one
    // waker at a time). Attach returns true when a wait would end at once.
    bool AttachWaker(IEventWaker* pWaker);
    void DetachWaker();

private:
    void TellWaker();


    std::mutex m_csState;
    std::condition_variable m_cvChanged;
    bool m_bManualReset;
    bool m_bSignalled;
    bool m_bAbandoned = false;
    bool m_bBroken = false;
    IEventWaker* m_pWaker = nullptr;
    int m_nWakerWaits = 0;
};

class IClock
{
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, 32 bits, wrapping; compare ticks only
    // by unsigned differences.
    virtual DWORD GetTickCount() = 0;
    virtual void Sleep(DWORD dwMs) = 0;
    // Waits up to dwMs (WAIT_FOREVER: no limit); returns an EVENT_WAIT_RESULT.
    virtual int WaitForEvent(CEvent& event, DWORD dwMs) = 0;

    // The threads that wait through this clock. A clock that lets its time jump
    // when every such thread waits (CVirtualClock) counts them; real clocks ignore
    // these calls. ThreadStarting is called by the creator before the thread starts,
    // ThreadEnded by the thread as its last step; a join of such a thread is
    // bracketed by JoinStarting and JoinEnded (the joiner waits meanwhile).
    virtual void ThreadStarting() {}
    virtual void ThreadEnded() {}
    virtual void JoinStarting(std::thread::id /*idThread*/) {}
    virtual void JoinEnded(std::thread::id /*idThread*/) {}
};

// A thread that waits through clock: started and ended with the clock's hooks.
template <typename FN> std::thread StartClockThread(IClock& clock, FN fnRun)
{
    clock.ThreadStarting();
    return std::thread([&clock, fnRun = std::move(fnRun)]() mutable {
        fnRun();
        clock.ThreadEnded();
    });
}

// Joins a thread started by StartClockThread (nothing when it is not joinable).
void JoinClockThread(IClock& clock, std::thread& thread);

// The clock of the programs (scale 1) and of the tests (scale N: every wait is
// N times shorter in real time, and the tick count runs N times faster). The tick
// count starts at dwTickStart, so tests can place the 32-bit wrap where they want.
class CClock : public IClock
{
public:
    explicit CClock(DWORD dwScale = 1, DWORD dwTickStart = 0);

    DWORD GetTickCount() override;
    void Sleep(DWORD dwMs) override;
    int WaitForEvent(CEvent& event, DWORD dwMs) override;

    DWORD GetScale() const { return m_dwScale; }
    std::chrono::nanoseconds ToReal(DWORD dwMs) const;

private:
    DWORD m_dwScale;
    DWORD m_dwTickStart;
    std::chrono::steady_clock::time_point m_tpStart;
};
