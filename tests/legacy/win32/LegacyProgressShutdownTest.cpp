// While the legacy update runs, its progress window refuses a shutdown, log-off or
// suspend query and keeps the PC awake (the desk's sleep guard, held by the window
// and by the run); once the run has ended nothing is held any more.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testsupport/win32/DialogWindows.h"
#include "testsupport/win32/LegacyHarness.h"

namespace
{
// Real time for the run's thread to let its hold go after the window ended.
constexpr DWORD RELEASE_WAIT_MS = 10000;
}

TEST(LegacyProgressShutdown, RefusedWhileTheRunGoesOnAndHeldNoLonger)
{
    CLegacyHarness app;
    app.WriteFiles();
    CSimSleepGuard& guard = app.Desk().SleepGuard();
    HWND hStep3 = app.StartAtStep3();
    ASSERT_NE(hStep3, nullptr);
    EXPECT_EQ(guard.OpenHolds(), 0) << "held before the progress window";
    // The run stops at its box about the missing image: it goes on until the box is
    // answered.
    std::error_code ec;
    std::filesystem::remove(app.TempPath() + "/temp.dat", ec);
    HWND hProgress = app.UpdateFromStep3(hStep3);
    ASSERT_NE(hProgress, nullptr);
    HWND hBox = app.WaitForBox("Warning");
    ASSERT_NE(hBox, nullptr);

    EXPECT_EQ(SendMessageA(hProgress, WM_QUERYENDSESSION, 0, 0), FALSE) << "a shutdown was let through";
    EXPECT_EQ(SendMessageA(hProgress, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE) << "a log-off was let through";
    EXPECT_EQ(SendMessageA(hProgress, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY)
        << "a suspend was let through";
    EXPECT_TRUE(IsWindow(hProgress));
    EXPECT_EQ(guard.OpenHolds(), 2) << "the window and the run each hold the PC awake";

    PressButton(hBox, IDOK);
    ASSERT_NE(app.WaitFor(LEGACY_WINDOW_TRANSFER_FAILED, nullptr, LEGACY_RUN_WAIT_MS), nullptr);
    EXPECT_FALSE(IsWindow(hProgress));

    EXPECT_TRUE(WaitUntil(RELEASE_WAIT_MS, [&guard] { return guard.OpenHolds() == 0; })) << "a hold outlived the run";
    EXPECT_EQ(guard.Calls().size(), 4u) << "two holds and their releases";
    EXPECT_FALSE(guard.HadUnmatchedRelease()) << "a release on another thread than its hold";
}
