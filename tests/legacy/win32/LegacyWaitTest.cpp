// The legacy updater's pages during its long steps: placing the agent (the remote
// API's connection, up to 5 s) and closing the sync software (up to 7 tries of 2 s).
// The page that started the step stays on screen, disabled, and its thread keeps
// answering, so the system never calls the program hung and the user always sees a
// window of it. The harness runs at half time: each step lasts seconds, during which
// the page is looked at.
#include <gtest/gtest.h>

#include "res/Strings.h"
#include "sim/desk/SimRemoteApi.h"
#include "testsupport/win32/LegacyHarness.h"

namespace
{
constexpr DWORD HALF_TIME = 2;
// Limit of a check that the waiting page answers; the steps last longer.
constexpr DWORD ANSWER_LIMIT_MS = 1500;
}

// NEXT and Yes with a handset whose remote API never connects: the first page waits
// on screen until the agent cannot be copied, then the agent-failed page follows.
TEST(LegacyWait, FirstPageStaysOnScreenWhileTheAgentIsPlaced)
{
    CLegacyHarness app(HALF_TIME);
    app.WriteFiles();
    app.Desk().RemoteApi().SetConnectMode(SIM_CONNECT_NEVER);
    HWND hFirst = app.StartAtFirst();
    ASSERT_NE(hFirst, nullptr);
    PressButton(hFirst, IDC_LEGACY_FIRST_NEXT);
    HWND hConfirm = app.WaitForBox("VUQ");
    ASSERT_NE(hConfirm, nullptr);
    PressButton(hConfirm, IDYES);
    // While the box is up its owner is disabled anyway: the page is looked at once
    // the box is gone.
    ASSERT_TRUE(WaitUntil(LEGACY_WAIT_MS, [hConfirm] { return !IsWindow(hConfirm); }));

    EXPECT_EQ(WaitingPageFaults(hFirst, ANSWER_LIMIT_MS), "");
    EXPECT_NE(app.WaitFor(LEGACY_WINDOW_AGENT_FAILED), nullptr);
    EXPECT_FALSE(IsWindowVisible(hFirst));
}

// Sync software whose windows refuse to close: the step-2 page is on screen and
// waits while the closing is tried, then takes NEXT as before.
TEST(LegacyWait, StepTwoPageStaysOnScreenWhileTheSyncSoftwareCloses)
{
    CLegacyHarness app(HALF_TIME);
    app.WriteFiles();
    for (const char* pszClass : {SIM_CLASS_APP_MANAGER, SIM_CLASS_SYNC_MANAGER, SIM_CLASS_CONNECTION_MANAGER})
        app.Desk().Host().SetWindowRefusesClose(pszClass, true);
    HWND hFirst = app.StartAtFirst();
    ASSERT_NE(hFirst, nullptr);
    PressButton(hFirst, IDC_LEGACY_FIRST_NEXT);
    HWND hConfirm = app.WaitForBox("VUQ");
    ASSERT_NE(hConfirm, nullptr);
    PressButton(hConfirm, IDYES);

    HWND hStep2 = app.WaitFor(LEGACY_WINDOW_STEP2);
    ASSERT_NE(hStep2, nullptr);
    EXPECT_EQ(WaitingPageFaults(hStep2, ANSWER_LIMIT_MS), "");
    PressButton(hStep2, IDC_LEGACY_STEP2_NEXT);
    EXPECT_NE(app.WaitFor(LEGACY_WINDOW_STEP3), nullptr);
}
