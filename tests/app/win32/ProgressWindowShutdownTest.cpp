// While the update runs, the progress window refuses a shutdown, log-off or suspend
// query and keeps the PC awake (the desk's sleep guard, held by the window and by the
// worker); once the run has ended nothing is held any more.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testsupport/win32/DialogWindows.h"
#include "testsupport/win32/WizardHarness.h"
#include "res/VuqResource.h"

namespace
{
// Real time for the worker's thread to let its hold go after the window ended.
constexpr DWORD RELEASE_WAIT_MS = 10000;
}

TEST(ProgressWindowShutdown, RefusedWhileTheRunGoesOnAndHeldNoLonger)
{
    CWizardHarness wizard(10);
    wizard.WriteTempFiles();
    // The worker stops at its box about the missing agent: the run goes on until the
    // box is answered.
    std::error_code ec;
    std::filesystem::remove(wizard.TempPath() + "/Tessik_Console.exe", ec);
    CSimSleepGuard& guard = wizard.Desk().SleepGuard();
    wizard.Start();
    HWND hWelcome = wizard.WaitForPage(PAGE_WELCOME);
    ASSERT_NE(hWelcome, nullptr);
    CWizardHarness::Press(hWelcome, IDOK);
    HWND hConfirm = wizard.WaitForPage(PAGE_CONFIRM);
    ASSERT_NE(hConfirm, nullptr);
    EXPECT_EQ(guard.OpenHolds(), 0) << "held before the progress window";
    CWizardHarness::Press(hConfirm, IDOK);
    HWND hProgress = wizard.WaitForPage(PAGE_PROGRESS);
    ASSERT_NE(hProgress, nullptr);
    HWND hBox = wizard.WaitForMessageBox("Warning");
    ASSERT_NE(hBox, nullptr);

    EXPECT_EQ(SendMessageA(hProgress, WM_QUERYENDSESSION, 0, 0), FALSE) << "a shutdown was let through";
    EXPECT_EQ(SendMessageA(hProgress, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE) << "a log-off was let through";
    EXPECT_EQ(SendMessageA(hProgress, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY)
        << "a suspend was let through";
    EXPECT_TRUE(IsWindow(hProgress));
    EXPECT_EQ(guard.OpenHolds(), 2) << "the window and the worker each hold the PC awake";

    CWizardHarness::Press(hBox, IDOK);
    HWND hResult = wizard.WaitForMessageBox("Warning", WIZARD_WAIT_MS, hBox);
    ASSERT_NE(hResult, nullptr);
    CWizardHarness::Press(hResult, IDOK);
    ASSERT_NE(wizard.WaitForPage(PAGE_CONFIRM, hConfirm), nullptr);
    EXPECT_FALSE(IsWindow(hProgress));

    EXPECT_TRUE(WaitUntil(RELEASE_WAIT_MS, [&guard] { return guard.OpenHolds() == 0; })) << "a hold outlived the run";
    std::vector<SLEEP_GUARD_CALL> calls = guard.Calls();
    EXPECT_EQ(calls.size(), 4u) << "two holds and their releases";
    EXPECT_FALSE(guard.HadUnmatchedRelease()) << "a release on another thread than its hold";
}
