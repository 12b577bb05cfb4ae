// The Linux sleep guard against logind's stand-in on a private system bus: the lock
// it takes (what, who, why, mode), the lock's end with the last Release or with the
// guard, the lid switch left out where logind refuses it, and a run that goes on,
// with a trace line, where there is no system bus or no logind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/LogindSleepGuard.h"
#include "testsupport/TestFiles.h"
#include "testsupport/TraceCapture.h"
#include "testsupport/posix/LogindStandIn.h"

namespace
{
// Real-time limit for logind to see a lock's descriptor closed.
constexpr DWORD LOCK_GONE_MS = 10000;

// Starts the private bus and, with bLogind, logind on it. Only a machine without
// dbus-daemon or python3-dbusmock skips (CI installs both: tools/install-deps.sh).
#define START_STAND_IN(standIn, bLogind, bRefuseLidSwitch)                                       \
    std::string strWhyNot;                                                                       \
    int nStart = (standIn).Start((bLogind), (bRefuseLidSwitch), &strWhyNot);                     \
    if (nStart == STAND_IN_MISSING)                                                              \
        GTEST_SKIP() << "logind's stand-in cannot run here: " << strWhyNot;                      \
    ASSERT_EQ(nStart, STAND_IN_STARTED) << strWhyNot

void ExpectLock(const std::vector<LOGIND_LOCK>& locks, const char* pszWhat)
{
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].strWhat, pszWhat);
    EXPECT_EQ(locks[0].strWho, "vuqctl");
    EXPECT_EQ(locks[0].strWhy, "Writing the handset's firmware");
    EXPECT_EQ(locks[0].strMode, "block");
}
}

TEST(LogindSleepGuard, TakesTheLockAndLetsItGoWithTheRelease)
{
    CLogindStandIn standIn;
    START_STAND_IN(standIn, true, false);
    CTraceCapture trace;
    CLogindSleepGuard guard;

    EXPECT_TRUE(guard.Hold());
    std::vector<LOGIND_LOCK> locks;
    ASSERT_TRUE(standIn.Locks(&locks));
    ExpectLock(locks, "sleep:idle:shutdown:handle-lid-switch");

    guard.Release();
    EXPECT_TRUE(standIn.WaitForLocks(0, LOCK_GONE_MS).empty()) << "the lock's descriptor was not closed";
    EXPECT_TRUE(trace.Contains("logind inhibitor lock released"));
}

// Holds nest: one lock for all of them, let go with the last Release; a new hold
// after that takes a new lock.
TEST(LogindSleepGuard, NestedHoldsShareOneLock)
{
    CLogindStandIn standIn;
    START_STAND_IN(standIn, true, false);
    CLogindSleepGuard guard;

    EXPECT_TRUE(guard.Hold());
    EXPECT_TRUE(guard.Hold());
    std::vector<LOGIND_LOCK> locks;
    ASSERT_TRUE(standIn.Locks(&locks));
    EXPECT_EQ(locks.size(), 1u);
    guard.Release();
    ASSERT_TRUE(standIn.Locks(&locks));
    EXPECT_EQ(locks.size(), 1u) << "the first of two releases let the lock go";
    guard.Release();
    EXPECT_TRUE(standIn.WaitForLocks(0, LOCK_GONE_MS).empty());

    EXPECT_TRUE(guard.Hold());
    EXPECT_EQ(standIn.WaitForLocks(1, LOCK_GONE_MS).size(), 1u);
    guard.Release();
    EXPECT_TRUE(standIn.WaitForLocks(0, LOCK_GONE_MS).empty());
}

// A guard that goes while held closes its lock.
TEST(LogindSleepGuard, EndOfTheGuardLetsTheLockGo)
{
    CLogindStandIn standIn;
    START_STAND_IN(standIn, true, false);
    auto pGuard = std::make_unique<CLogindSleepGuard>();
    EXPECT_TRUE(pGuard->Hold());
    EXPECT_EQ(standIn.WaitForLocks(1, LOCK_GONE_MS).size(), 1u);
    pGuard.reset();
    EXPECT_TRUE(standIn.WaitForLocks(0, LOCK_GONE_MS).empty());
}

// Where logind does not grant the lid switch's lock, the lock blocks the rest.
TEST(LogindSleepGuard, LidSwitchLeftOutWhereRefused)
{
    CLogindStandIn standIn;
    START_STAND_IN(standIn, true, true);
    CTraceCapture trace;
    CLogindSleepGuard guard;

    EXPECT_TRUE(guard.Hold());
    std::vector<LOGIND_LOCK> locks;
    ASSERT_TRUE(standIn.Locks(&locks));
    ExpectLock(locks, "sleep:idle:shutdown");
    EXPECT_TRUE(trace.Contains("logind refused the inhibitor lock \"sleep:idle:shutdown:handle-lid-switch\""));
    guard.Release();
    EXPECT_TRUE(standIn.WaitForLocks(0, LOCK_GONE_MS).empty());
}

// A system bus without logind: the hold fails with a trace line, and the release
// that follows it does nothing.
TEST(LogindSleepGuard, NoLogindOnTheBus)
{
    CLogindStandIn standIn;
    START_STAND_IN(standIn, false, false);
    CTraceCapture trace;
    CLogindSleepGuard guard;
    EXPECT_FALSE(guard.Hold());
    EXPECT_TRUE(trace.Contains("no logind on the system bus")) << "the trace does not say why";
    guard.Release();
    EXPECT_FALSE(trace.Contains("released"));
}

// No system bus at all (a container, a minimal system).
TEST(LogindSleepGuard, NoSystemBus)
{
    CTempFolder folder;
    const char* pszSaved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string strSaved = pszSaved != nullptr ? pszSaved : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.File("no_bus_here")).c_str(), 1);
    CTraceCapture trace;
    CLogindSleepGuard guard;
    bool bHeld = guard.Hold();
    guard.Release();
    if (pszSaved != nullptr)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", strSaved.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    EXPECT_FALSE(bHeld);
    EXPECT_TRUE(trace.Contains("no system bus")) << "the trace does not say why";
}
