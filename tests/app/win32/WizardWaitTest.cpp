// The wizard's pages while the remote API's connection is awaited (up to 5 s after
// Next and after Continue): the page that started the wait stays on screen, disabled,
// and its thread keeps answering messages, so the system never calls the program
// hung and the user always sees a window of it. The harness runs at full time here:
// each wait is the real 5 s, during which the page is looked at.
#include <gtest/gtest.h>

#include "testsupport/win32/WizardHarness.h"
#include "link/Downloader.h"
#include "res/Strings.h"
#include "sim/desk/SimRemoteApi.h"

namespace
{
// Limit of a check that the waiting page answers; the wait itself lasts 5 s.
constexpr DWORD ANSWER_LIMIT_MS = 2000;

// hPage waits on screen and answers; a button pressed meanwhile does nothing.
void ExpectWaitingAndAnswering(HWND hPage)
{
    EXPECT_EQ(WaitingPageFaults(hPage, ANSWER_LIMIT_MS), "");
    PostMessageA(hPage, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hPage, IDOK)));
}
}

// Next with a handset whose remote API never connects: the welcome page waits on
// screen, then the not-connected page follows as before. Continue with the link lost
// the same way: the confirmation page waits on screen, then the link-lost box is in
// front of it.
TEST(WizardWait, PagesStayOnScreenAndAnswerWhileTheConnectionIsAwaited)
{
    CWizardHarness wizard(1);
    wizard.WriteTempFiles();
    wizard.Desk().RemoteApi().SetConnectMode(SIM_CONNECT_NEVER);
    wizard.Start();

    HWND hWelcome = wizard.WaitForPage(PAGE_WELCOME);
    ASSERT_NE(hWelcome, nullptr);
    CWizardHarness::Press(hWelcome, IDOK);
    ExpectWaitingAndAnswering(hWelcome);
    HWND hNotConnected = wizard.WaitForPage(PAGE_NOT_CONNECTED);
    ASSERT_NE(hNotConnected, nullptr);
    EXPECT_FALSE(IsWindowVisible(hWelcome));
    EXPECT_EQ(wizard.Desk().RemoteApi().CountConnects(), 1);

    wizard.Desk().RemoteApi().SetConnectMode(SIM_CONNECT_READY);
    CWizardHarness::Press(hNotConnected, IDOK);
    hWelcome = wizard.WaitForPage(PAGE_WELCOME);
    ASSERT_NE(hWelcome, nullptr);
    CWizardHarness::Press(hWelcome, IDOK);
    HWND hConfirm = wizard.WaitForPage(PAGE_CONFIRM);
    ASSERT_NE(hConfirm, nullptr);
    ASSERT_TRUE(WaitUntil(WIZARD_WAIT_MS, [hConfirm] { return IsWindowEnabled(hConfirm) != FALSE; }));

    wizard.Desk().RemoteApi().SetConnectMode(SIM_CONNECT_NEVER);
    int nConnects = wizard.Desk().RemoteApi().CountConnects();
    CWizardHarness::Press(hConfirm, IDOK);
    ExpectWaitingAndAnswering(hConfirm);
    HWND hBox = wizard.WaitForMessageBox("Palomux");
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(CWizardHarness::MessageBoxText(hBox), "Link to PC is disconnect.\nPlease install again.");
    EXPECT_EQ(BoxPlacementFaults(hBox, hConfirm), "");
    // Only the first press of Continue started a connection: the one during the wait
    // did nothing.
    EXPECT_EQ(wizard.Desk().RemoteApi().CountConnects(), nConnects + 1);
    CWizardHarness::Press(hBox, IDOK);
    EXPECT_TRUE(wizard.WaitForEnd());
}
