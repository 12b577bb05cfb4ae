// The virtual clock: time jumps only when every taking-part thread waits, to the
// earliest deadline; an event set by one thread releases its waiter without a jump,
// even when the setter waits again right after; a join waits for the joined
// thread's end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/VirtualClock.h"

namespace
{
// The calling thread takes part for the life of this object.
class CParticipant
{
public:
    explicit CParticipant(IClock& clock) : m_Clock(clock) { m_Clock.ThreadStarting(); }
    ~CParticipant() { m_Clock.ThreadEnded(); }
    CParticipant(const CParticipant&) = delete;
    CParticipant& operator=(const CParticipant&) = delete;

private:
    IClock& m_Clock;
};
}

TEST(VirtualClock, SleepOfTheOnlyThreadJumpsToItsEnd)
{
    CVirtualClock clock(0xFFFFFF00u);
    CParticipant self(clock);
    DWORD dwStart = clock.GetTickCount();
    clock.Sleep(360000);
    EXPECT_EQ(clock.NowMs(), 360000u);
    EXPECT_EQ(static_cast<DWORD>(clock.GetTickCount() - dwStart), 360000u) << "ticks wrap as DWORDs";
    EXPECT_EQ(clock.Jumps(), 1u);
    CEvent never(false, false);
    EXPECT_EQ(clock.WaitForEvent(never, 1500), EVENT_TIMEOUT);
    EXPECT_EQ(clock.NowMs(), 361500u);
    EXPECT_EQ(clock.WaitForEvent(never, 0), EVENT_TIMEOUT);
    EXPECT_EQ(clock.NowMs(), 361500u) << "a wait of 0 does not move time";
}

TEST(VirtualClock, TwoSleepingThreadsWakeInDeadlineOrder)
{
    CVirtualClock clock;
    CParticipant self(clock);
    std::atomic<QWORD> qwOtherWoke{0};
    std::thread other = StartClockThread(clock, [&] {
        clock.Sleep(300);
        qwOtherWoke = clock.NowMs();
        clock.Sleep(1000);
    });
    clock.Sleep(100);
    EXPECT_EQ(clock.NowMs(), 100u) << "time stopped at the earlier deadline";
    clock.Sleep(500);
    EXPECT_EQ(qwOtherWoke.load(), 300u);
    EXPECT_EQ(clock.NowMs(), 600u);
    JoinClockThread(clock, other);
    EXPECT_EQ(clock.NowMs(), 1300u) << "the join waited for the other thread's last sleep";
}

TEST(VirtualClock, EventSetByAnotherThreadReleasesTheWaiterWithoutAJump)
{
    // The setter waits again at once: time must not jump past the set while the
    // released waiter has not run yet. Repeated, to give a wrong order a chance.
    for (int nRound = 0; nRound < 200; ++nRound)
    {
        SCOPED_TRACE(nRound);
        CVirtualClock clock;
        CParticipant self(clock);
        CEvent event(false, false);
        std::thread setter = StartClockThread(clock, [&] {
            clock.Sleep(50);
            event.Set();
            clock.Sleep(10000);
        });
        EXPECT_EQ(clock.WaitForEvent(event, 60000), EVENT_SIGNALLED);
        EXPECT_EQ(clock.NowMs(), 50u);
        EXPECT_FALSE(event.IsSignalled()) << "auto-reset: the wait took the signal";
        JoinClockThread(clock, setter);
        EXPECT_EQ(clock.NowMs(), 10050u);
    }
}

TEST(VirtualClock, WaitReportsAbandonedAndBrokenEventsAtOnce)
{
    CVirtualClock clock;
    CParticipant self(clock);
    CEvent event(false, false);
    std::thread other = StartClockThread(clock, [&] {
        clock.Sleep(20);
        event.Abandon();
        clock.Sleep(20);
        event.Break();
    });
    EXPECT_EQ(clock.WaitForEvent(event, WAIT_FOREVER), EVENT_ABANDONED);
    EXPECT_EQ(clock.NowMs(), 20u);
    EXPECT_EQ(clock.WaitForEvent(event, WAIT_FOREVER), EVENT_FAILED);
    EXPECT_EQ(clock.NowMs(), 40u);
    JoinClockThread(clock, other);
}

TEST(VirtualClock, ManyThreadsPassAnEventAlong)
{
    // A ring of threads, each waiting for its event and setting the next one's after
    // a sleep: the last one sees exactly the sum of the sleeps.
    constexpr int THREADS = 6;
    constexpr DWORD STEP_MS = 7;
    CVirtualClock clock;
    CParticipant self(clock);
    std::vector<std::unique_ptr<CEvent>> events;
    for (int i = 0; i <= THREADS; ++i)
        events.push_back(std::make_unique<CEvent>(false, false));
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
    {
        threads.push_back(StartClockThread(clock, [&, i] {
            EXPECT_EQ(clock.WaitForEvent(*events[i], 100000), EVENT_SIGNALLED);
            clock.Sleep(STEP_MS);
            events[i + 1]->Set();
        }));
    }
    events[0]->Set();
    EXPECT_EQ(clock.WaitForEvent(*events[THREADS], 100000), EVENT_SIGNALLED);
    EXPECT_EQ(clock.NowMs(), THREADS * STEP_MS);
    for (std::thread& thread : threads)
        JoinClockThread(clock, thread);
    EXPECT_EQ(clock.Participants(), 1);
}

TEST(VirtualClock, JoinOfAThreadThatEndedAlreadyDoesNotWait)
{
    CVirtualClock clock;
    CParticipant self(clock);
    CEvent done(true, false);
    std::thread quick = StartClockThread(clock, [&] { done.Set(); });
    EXPECT_EQ(clock.WaitForEvent(done, 5000), EVENT_SIGNALLED);
    JoinClockThread(clock, quick);
    clock.Sleep(10);
    EXPECT_EQ(clock.NowMs(), 10u);
}

TEST(VirtualClockDeathTest, EveryThreadWaitingWithoutALimitStalls)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CVirtualClock clock;
            clock.SetStallHandler([](const char* pszWhat) {
                std::fprintf(stderr, "stalled: %s\n", pszWhat);
                std::fflush(stderr);
            });
            CParticipant self(clock);
            CEvent never(true, false);
            clock.WaitForEvent(never, WAIT_FOREVER);
        },
        "stalled: every thread waits without a limit");
}
