// The simulated desk's sleep guard: it keeps nothing awake, it records. Each Hold and
// Release is noted with its thread; the holds now open are counted per thread, and a
// hook may look at the run at the moment of either. A hold can be made to fail, as
// on a PC without a system bus or whose logind refuses the lock: the run must go on.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SleepGuard.h"

struct SLEEP_GUARD_CALL
{
    bool bHold = false;   // false: Release
    std::thread::id threadId;
};

class CSimSleepGuard : public ISleepGuard
{
public:
    bool Hold() override;
    void Release() override;

    // False: every Hold from now on fails (and still needs its Release).
    void SetHoldSucceeds(bool bSucceeds);
    // Called on the calling thread after each Hold or Release was noted, without the
    // guard's lock.
    void SetHooks(std::function<void()> fnOnHold, std::function<void()> fnOnRelease);

    std::vector<SLEEP_GUARD_CALL> Calls();
    // Holds not released yet, on every thread.
    int OpenHolds();
    // A Release that came without a Hold on its thread.
    bool HadUnmatchedRelease();

private:
    std::mutex m_cs;
    std::vector<SLEEP_GUARD_CALL> m_Calls;
    std::map<std::thread::id, int> m_OpenByThread;
    bool m_bHoldSucceeds = true;
    bool m_bUnmatchedRelease = false;
    std::function<void()> m_fnOnHold;
    std::function<void()> m_fnOnRelease;
};
