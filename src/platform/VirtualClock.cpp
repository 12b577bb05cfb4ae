/*
 * Implements a clock whose time jumps only when every participant waits. Each Sleep or
 * WaitForEvent lists a WAIT_RECORD from its own stack in m_Waits, and each pending join lists one
 * in m_Joins. After any change that may leave every participant waiting, AdvanceIfAllWait counts
 * the unwoken records, moves m_qwNow to the earliest deadline and wakes the records due then.
 * Events reach the clock through OnEventChanged, which wakes their waiters under the same lock.
 * m_Ended pairs ThreadEnded with a JoinStarting that comes too late to wait.
 */
#include "platform/VirtualClock.h"

#include <algorithm>
#include <cstdlib>

#include "common/Trace.h"

namespace
{
// The largest QWORD, so std::min over the deadlines keeps it only when no counted waiter has a
// limit.
constexpr QWORD NO_DEADLINE = ~static_cast<QWORD>(0);
}

CVirtualClock::CVirtualClock(DWORD dwTickStart) : m_dwTickStart(dwTickStart)
{
}

CVirtualClock::~CVirtualClock() = default;

DWORD CVirtualClock::GetTickCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Cut to 32 bits so the tick wraps as a DWORD does: a start of 0xFFFFFF00 plus 0x200 ms gives
    // 0x100.
    return static_cast<DWORD>(m_dwTickStart + m_qwNow);
}

QWORD CVirtualClock::NowMs()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_qwNow;
}

int CVirtualClock::Participants()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nParticipants;
}

QWORD CVirtualClock::Jumps()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_qwJumps;
}

void CVirtualClock::SetStallHandler(std::function<void(const char*)> fnStall)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_fnStall = std::move(fnStall);
}

void CVirtualClock::Stall(const char* pszWhat)
{
    // The handler runs first with the caller's lock held; if it returns, the trace line is written
    // and the process aborts.
    if (m_fnStall)
        m_fnStall(pszWhat);
    Trace(true, "virtual clock: %s at %llu ms", pszWhat, static_cast<unsigned long long>(m_qwNow));
    std::abort();
}

void CVirtualClock::AdvanceIfAllWait()
{
    int nWaiting = 0;
    QWORD qwEarliest = NO_DEADLINE;
    for (const WAIT_RECORD* pRecord : m_Waits)
    {
        // Unarmed records do not count, so time cannot jump while a WaitForEvent is still putting
        // its waker in place.
        if (!pRecord->bArmed || pRecord->bWoken)
            continue;
        ++nWaiting;
        qwEarliest = std::min(qwEarliest, pRecord->qwDeadline);
    }
    for (const WAIT_RECORD& join : m_Joins)
    {
        if (!join.bWoken)
            ++nWaiting;
    }
    // No jump while any participant still runs, or while none takes part.
    if (m_nParticipants <= 0 || nWaiting < m_nParticipants)
        return;
    if (nWaiting > m_nParticipants)
        Stall("a thread that does not take part waits through the clock");
    if (qwEarliest == NO_DEADLINE)
        Stall("every thread waits without a limit");
    // max keeps time from going back: at 500 ms with an armed deadline of 300, time stays 500 and
    // that record is woken.
    m_qwNow = std::max(m_qwNow, qwEarliest);
    ++m_qwJumps;
    // Every due record is woken, so two sleeps that end at the same ms are released by one jump.
    for (WAIT_RECORD* pRecord : m_Waits)
    {
        if (pRecord->bArmed && !pRecord->bWoken && pRecord->qwDeadline <= m_qwNow)
            Wake(pRecord);
    }
}

void CVirtualClock::Wake(WAIT_RECORD* pRecord)
{
    pRecord->bWoken = true;
    pRecord->cvWoken.notify_one();
}

// Wakes armed and unarmed records alike; an unarmed one then passes straight through Block.
void CVirtualClock::OnEventChanged(CEvent* pEvent)
{
    std::lock_guard<std::mutex> lock(m_csState);
    for (WAIT_RECORD* pRecord : m_Waits)
    {
        if (pRecord->pEvent == pEvent && !pRecord->bWoken)
            Wake(pRecord);
    }
}

void CVirtualClock::Block(std::unique_lock<std::mutex>& lock, WAIT_RECORD& record)
{
    // The caller's own wait may be the last one needed, so the jump is tried before blocking; the
    // predicate covers spurious wakeups.
    AdvanceIfAllWait();
    record.cvWoken.wait(lock, [&] { return record.bWoken; });
    // Taken down while the lock is still held, before the record on the caller's stack goes away.
    Remove(&record);
}

void CVirtualClock::Remove(WAIT_RECORD* pRecord)
{
    m_Waits.erase(std::remove(m_Waits.begin(), m_Waits.end(), pRecord), m_Waits.end());
}

void CVirtualClock::Sleep(DWORD dwMs)
{
    std::unique_lock<std::mutex> lock(m_csState);
    // A zero sleep lists no record: it never counts as waiting.
    if (dwMs == 0)
        return;
    WAIT_RECORD record;
    // At 1200 ms, Sleep(300) gets the deadline 1500.
    record.qwDeadline = dwMs == WAIT_FOREVER ? NO_DEADLINE : m_qwNow + dwMs;
    record.bArmed = true;
    m_Waits.push_back(&record);
    Block(lock, record);
}

int CVirtualClock::WaitForEvent(CEvent& event, DWORD dwMs)
{
    QWORD qwDeadline;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        // The deadline is fixed once, so every pass of the loop counts towards the same limit.
        qwDeadline = dwMs == WAIT_FOREVER ? NO_DEADLINE : m_qwNow + dwMs;
    }
    for (;;)
    {
        // A poll with no real wait; any result but a timeout is returned as it is.
        int nResult = event.WaitReal(std::chrono::nanoseconds(0), false);
        if (nResult != EVENT_TIMEOUT)
            return nResult;
        WAIT_RECORD record;
        record.qwDeadline = qwDeadline;
        record.pEvent = &event;
        {
            std::lock_guard<std::mutex> lock(m_csState);
            // A pass woken by its deadline ends here: with dwMs 100 at 0 ms, after the jump to 100
            // the poll still times out and EVENT_TIMEOUT is returned.
            if (m_qwNow >= qwDeadline)
                return EVENT_TIMEOUT;
            // Listed but not yet waiting: time cannot jump before the waker is in place.
            m_Waits.push_back(&record);
        }
        bool bReady = event.AttachWaker(this);
        {
            std::unique_lock<std::mutex> lock(m_csState);
            record.bArmed = true;
            // When AttachWaker returns true the record is taken down without blocking, and the
            // loop polls the event again.
            if (bReady)
            {
                record.bWoken = true;
                Remove(&record);
            }
            else
                Block(lock, record);
        }
        event.DetachWaker();
    }
}

void CVirtualClock::ThreadStarting()
{
    std::lock_guard<std::mutex> lock(m_csState);
    ++m_nParticipants;
}

// The ending thread stops counting, releases a join already waiting for it, or else leaves its id
// in m_Ended; the jump is then tried because the remaining participants may all be waiting.
void CVirtualClock::ThreadEnded()
{
    std::lock_guard<std::mutex> lock(m_csState);
    --m_nParticipants;
    std::thread::id idSelf = std::this_thread::get_id();
    bool bJoined = false;
    for (WAIT_RECORD& join : m_Joins)
    {
        if (join.idJoined == idSelf && !join.bWoken)
        {
            join.bWoken = true;
            bJoined = true;
        }
    }
    if (!bJoined)
        m_Ended.insert(idSelf);
    AdvanceIfAllWait();
}

void CVirtualClock::JoinStarting(std::thread::id idThread)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // A multiset, so each end pairs with one join; a thread already ended is joined without a
    // record.
    auto it = m_Ended.find(idThread);
    if (it != m_Ended.end())
    {
        m_Ended.erase(it);
        return;
    }
    // The join counts as waiting until ThreadEnded marks it woken: a joiner waiting on a sleeping
    // worker makes two of two participants waiting, and time jumps.
    WAIT_RECORD& join = m_Joins.emplace_back();
    join.bJoin = true;
    join.idJoined = idThread;
    join.bArmed = true;
    AdvanceIfAllWait();
}

void CVirtualClock::JoinEnded(std::thread::id idThread)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Removes every join record for that thread.
    m_Joins.remove_if([&](const WAIT_RECORD& join) { return join.bJoin && join.idJoined == idThread; });
}
