// The sleep guard on Linux: a logind inhibitor lock taken over the system bus
// (sd-bus) with the first Hold and let go with the last Release. The lock blocks
// sleep, idle actions and shutdown ("sleep:idle:shutdown"), and the lid switch's
// action too where logind grants that ("handle-lid-switch" is asked for first and
// left out when refused). logind keeps the lock as long as the file descriptor it
// returns is open; the guard holds it and closes it at the end.
//
// Without a system bus, without logind on it, or when logind refuses, Hold says so in
// a trace line and returns false: the run goes on.
#pragma once

#include <mutex>

#include "platform/SleepGuard.h"

// What the lock names as its holder and its reason (logind's "who" and "why").
constexpr char LOGIND_LOCK_WHO[] = "vuqctl";
constexpr char LOGIND_LOCK_WHY[] = "Writing the handset's firmware";
// What the lock blocks: with the lid switch first, without it where that is refused.
constexpr char LOGIND_LOCK_WHAT_WITH_LID[] = "sleep:idle:shutdown:handle-lid-switch";
constexpr char LOGIND_LOCK_WHAT[] = "sleep:idle:shutdown";

class CLogindSleepGuard : public ISleepGuard
{
public:
    CLogindSleepGuard() = default;
    // Closes a lock that is still held.
    ~CLogindSleepGuard() override;
    CLogindSleepGuard(const CLogindSleepGuard&) = delete;
    CLogindSleepGuard& operator=(const CLogindSleepGuard&) = delete;

    bool Hold() override;
    void Release() override;

private:
    // Asks logind for the lock; the lock's descriptor, or -1 (with a trace line).
    static int TakeLock();

    std::mutex m_cs;
    int m_nHolds = 0;
    int m_nLockFd = -1;
};
