/*
 * Records sleep-guard calls instead of acting on them. Hold and Release note the calling thread
 * and adjust its count of open holds under one mutex, then run their hook outside it.
 */
#include "sim/desk/SimSleepGuard.h"

bool CSimSleepGuard::Hold()
{
    std::function<void()> fnHook;
    bool bSucceeds = false;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_Calls.push_back({true, std::this_thread::get_id()});
        // A hold counts as open even when it reports failure.
        ++m_OpenByThread[std::this_thread::get_id()];
        bSucceeds = m_bHoldSucceeds;
        fnHook = m_fnOnHold;
    }
    // Called after the lock is released, so a hook can call Calls or OpenHolds without deadlocking
    // on the mutex.
    if (fnHook)
        fnHook();
    return bSucceeds;
}

void CSimSleepGuard::Release()
{
    std::function<void()> fnHook;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_Calls.push_back({false, std::this_thread::get_id()});
        auto it = m_OpenByThread.find(std::this_thread::get_id());
        // An unmatched Release changes no count; a count reaching 0 is erased.
        if (it == m_OpenByThread.end() || it->second == 0)
            m_bUnmatchedRelease = true;
        else if (--it->second == 0)
            m_OpenByThread.erase(it);
        fnHook = m_fnOnRelease;
    }
    if (fnHook)
        fnHook();
}

void CSimSleepGuard::SetHoldSucceeds(bool bSucceeds)
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_bHoldSucceeds = bSucceeds;
}

void CSimSleepGuard::SetHooks(std::function<void()> fnOnHold, std::function<void()> fnOnRelease)
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_fnOnHold = std::move(fnOnHold);
    m_fnOnRelease = std::move(fnOnRelease);
}

std::vector<SLEEP_GUARD_CALL> CSimSleepGuard::Calls()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return m_Calls;
}

int CSimSleepGuard::OpenHolds()
{
    std::lock_guard<std::mutex> lock(m_cs);
    int nOpen = 0;
    for (const auto& entry : m_OpenByThread)
        nOpen += entry.second;
    return nOpen;
}

bool CSimSleepGuard::HadUnmatchedRelease()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return m_bUnmatchedRelease;
}
