// The Windows sleep guard: the holding thread's execution state says the system is
// required from the first Hold to the last Release, and is cleared after it.
#include <gtest/gtest.h>

#include "platform/win32/Win32SleepGuard.h"
#include "platform/win32/Win32SystemHeaders.h"

namespace
{
// The thread's execution state, read by setting the one it should have: the call
// returns the state before it, and leaves that state as it was.
EXECUTION_STATE StateIfUnchanged(EXECUTION_STATE expected)
{
    return SetThreadExecutionState(expected);
}

constexpr EXECUTION_STATE REQUIRED = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
}

TEST(Win32SleepGuard, RequiredFromTheFirstHoldToTheLastRelease)
{
    SetThreadExecutionState(ES_CONTINUOUS);
    CWin32SleepGuard guard;

    EXPECT_TRUE(guard.Hold());
    EXPECT_EQ(StateIfUnchanged(REQUIRED), REQUIRED);
    EXPECT_TRUE(guard.Hold());
    guard.Release();
    EXPECT_EQ(StateIfUnchanged(REQUIRED), REQUIRED) << "the inner release let the system go";
    guard.Release();
    EXPECT_EQ(StateIfUnchanged(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS))
        << "the last release kept the system required";
}
