// The progress window while its worker runs: the keyboard and the close command do
// not end it, and its device-change handling feeds the device link without holding
// the window up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RunResultText.h"
#include "app/UpdateWorker.h"
#include "app/win32/VUQDlg.h"
#include "testsupport/win32/WizardHarness.h"
#include "res/VuqResource.h"
#include "ui/win32/WindowThreadCall.h"

namespace
{
// A name on the handset's bus that no endpoint has.
const char ABSENT_PORT_NAME[] = "sim:handset-99";

// A device-change notification with an ANSI record of the given device type, as the
// system sends it to a registered window that is not Unicode.
LRESULT SendDeviceRecord(HWND hwnd, WPARAM wEvent, const char* pszName, WIN_DWORD dwType = DBT_DEVTYP_DEVICEINTERFACE)
{
    std::vector<BYTE> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + std::strlen(pszName));
    DEV_BROADCAST_DEVICEINTERFACE_A header = {};
    header.dbcc_size = static_cast<WIN_DWORD>(record.size());
    header.dbcc_devicetype = dwType;
    header.dbcc_classguid = VUQ_PORT_INTERFACE_CLASS;
    std::memcpy(record.data(), &header, offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
    std::memcpy(record.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name), pszName,
                std::strlen(pszName) + 1);
    return SendMessageA(hwnd, WM_DEVICECHANGE, wEvent, reinterpret_cast<LPARAM>(record.data()));
}

class ProgressWindow : public testing::Test
{
protected:
    // Every wait 10 times shorter: the worker's port wait is 6 s, the closing pause 1 s.
    ProgressWindow() : m_Wizard(10) {}

    void SetUp() override { m_Wizard.WriteTempFiles(); }

    HWND StartAtProgress()
    {
        m_Wizard.Start();
        HWND hWelcome = m_Wizard.WaitForPage(PAGE_WELCOME);
        if (hWelcome == nullptr)
            return nullptr;
        CWizardHarness::Press(hWelcome, IDOK);
        HWND hConfirm = m_Wizard.WaitForPage(PAGE_CONFIRM);
        if (hConfirm == nullptr)
            return nullptr;
        m_hConfirm = hConfirm;
        CWizardHarness::Press(hConfirm, IDOK);
        return m_Wizard.WaitForPage(PAGE_PROGRESS);
    }

    // Without the agent in TEMP the worker's first step fails: it waits on its message
    // box while the progress window is on screen.
    void RemoveAgent()
    {
        std::error_code ec;
        std::filesystem::remove(m_Wizard.TempPath() + "/Tessik_Console.exe", ec);
    }

    // The progress window with the worker held by that box (*phBox); null when either
    // did not come.
    HWND StartHeldByTheAgentBox(HWND* phBox)
    {
        RemoveAgent();
        HWND hProgress = StartAtProgress();
        *phBox = hProgress != nullptr ? m_Wizard.WaitForMessageBox("Warning") : nullptr;
        return *phBox != nullptr ? hProgress : nullptr;
    }

    CWizardHarness m_Wizard;
    HWND m_hConfirm = nullptr;
};
}

// Enter, Esc, the OK and Cancel commands and the close command reach the window while
// the worker waits for a download port; the window stays. The worker alone ends it,
// here with "no port" (16), which leads to a box that says so and a fresh confirmation
// page.
TEST_F(ProgressWindow, IgnoresEnterEscAndClose)
{
    // The agent starts, but the handset never comes up in its downloader mode.
    m_Wizard.Desk().RemoteApi().SetAgentStartHook(nullptr);
    HWND hProgress = StartAtProgress();
    ASSERT_NE(hProgress, nullptr);
    // The worker's first step sets the percent box; the window may be on screen before.
    EXPECT_TRUE(WaitUntil(WIZARD_WAIT_MS, [hProgress] {
        return CWizardHarness::ItemText(hProgress, IDC_VUQ_PERCENT_BOX) == "0";
    })) << CWizardHarness::ItemText(hProgress, IDC_VUQ_PERCENT_BOX);

    PostMessageA(hProgress, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(hProgress, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageA(hProgress, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    SendMessageA(hProgress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    SendMessageA(hProgress, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageA(hProgress, WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_Wizard.StaysOpen(hProgress, 1000));

    // The worker's message box is owned by the window, and the worker waits for it.
    HWND hBox = m_Wizard.WaitForMessageBox("Warning");
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(CWizardHarness::MessageBoxText(hBox), "No USB connect detected");
    EXPECT_EQ(CWizardHarness::MessageBoxOwner(hBox), hProgress);
    EXPECT_TRUE(m_Wizard.StaysOpen(hProgress, 300));
    CWizardHarness::Press(hBox, IDOK);

    HWND hWarning = m_Wizard.WaitForMessageBox("Warning", WIZARD_WAIT_MS, hBox);
    ASSERT_NE(hWarning, nullptr);
    EXPECT_EQ(CWizardHarness::MessageBoxText(hWarning), RunResultText(RUN_NO_PORT));
    CWizardHarness::Press(hWarning, IDOK);
    HWND hConfirm = m_Wizard.WaitForPage(PAGE_CONFIRM, m_hConfirm);
    ASSERT_NE(hConfirm, nullptr);
    EXPECT_FALSE(IsWindow(hProgress));
    EXPECT_EQ(m_Wizard.WaitForPage(PAGE_FINISH, nullptr, 100), nullptr);
}

// Device changes while the worker is held by its message box (the agent file is
// missing): an arrival that opens is handled (1) and signalled; one that does not
// open yet is passed on at once, checked further in the background, and its port
// goes with the removal; other device types change nothing.
TEST_F(ProgressWindow, DeviceChangesFeedTheLink)
{
    // A device on the handset's bus that opens, without a handset behind it.
    std::unique_ptr<IHandsetEndpoint> pEndpoint = m_Wizard.Desk().Bus().OpenEndpoint();
    ASSERT_TRUE(pEndpoint);
    pEndpoint->Attach();
    const char* pszPortName = pEndpoint->Name().c_str();
    HWND hBox = nullptr;
    HWND hProgress = StartHeldByTheAgentBox(&hBox);
    ASSERT_NE(hProgress, nullptr);
    EXPECT_EQ(CWizardHarness::MessageBoxText(hBox), "File not found, Tessik_Console.exe");

    CDownloader& link = m_Wizard.App().GetDownloader();
    PortInfo& port = link.m_PortInfo[0];
    EXPECT_EQ(SendDeviceRecord(hProgress, DBT_DEVICEARRIVAL, pszPortName), 1);
    EXPECT_STREQ(port.FileName, pszPortName);
    EXPECT_TRUE(port.bConnected);
    // Signalled after the open attempt's pause, which runs apart from the window.
    EXPECT_TRUE(WaitUntil(WIZARD_WAIT_MS, [&port] { return port.hArrivalEvent->IsSignalled(); }));
    port.hArrivalEvent->Reset();

    EXPECT_NE(SendDeviceRecord(hProgress, DBT_DEVICEREMOVECOMPLETE, pszPortName), 1);
    EXPECT_STREQ(port.FileName, "");
    EXPECT_FALSE(port.bConnected);
    EXPECT_TRUE(port.hRemovalEvent->IsSignalled());
    port.hRemovalEvent->Reset();

    // A port that will not open: its check would take 100 s (10 s here) and runs
    // apart from the window, which answers at once (an arrival is one open attempt
    // on the window's thread; its pause and the further attempts run apart).
    auto tpStart = std::chrono::steady_clock::now();
    EXPECT_NE(SendDeviceRecord(hProgress, DBT_DEVICEARRIVAL, ABSENT_PORT_NAME), 1);
    auto msTaken =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart).count();
    EXPECT_LT(msTaken, 2000);
    EXPECT_STREQ(port.FileName, ABSENT_PORT_NAME);
    EXPECT_FALSE(port.hArrivalEvent->IsSignalled());
    EXPECT_TRUE(m_Wizard.StaysOpen(hProgress, 300));
    EXPECT_FALSE(port.hArrivalEvent->IsSignalled());
    EXPECT_NE(SendDeviceRecord(hProgress, DBT_DEVICEREMOVECOMPLETE, ABSENT_PORT_NAME), 1);
    EXPECT_STREQ(port.FileName, "");
    EXPECT_TRUE(port.hRemovalEvent->IsSignalled());
    port.hRemovalEvent->Reset();

    EXPECT_NE(SendDeviceRecord(hProgress, DBT_DEVICEARRIVAL, pszPortName, DBT_DEVTYP_VOLUME), 1);
    EXPECT_NE(SendDeviceRecord(hProgress, DBT_DEVICEREMOVECOMPLETE, pszPortName, DBT_DEVTYP_VOLUME), 1);
    EXPECT_STREQ(port.FileName, "");
    EXPECT_FALSE(port.hArrivalEvent->IsSignalled());
    EXPECT_FALSE(port.hRemovalEvent->IsSignalled());

    // The worker goes on when its box is closed and ends the window with 105.
    CWizardHarness::Press(hBox, IDOK);
    HWND hWarning = m_Wizard.WaitForMessageBox("Warning", WIZARD_WAIT_MS, hBox);
    ASSERT_NE(hWarning, nullptr);
    EXPECT_EQ(CWizardHarness::MessageBoxText(hWarning), RunResultText(RUN_AGENT_MISSING));
    CWizardHarness::Press(hWarning, IDOK);
    ASSERT_NE(m_Wizard.WaitForPage(PAGE_CONFIRM, m_hConfirm), nullptr);
    EXPECT_FALSE(IsWindow(hProgress));
}

// What the worker and the link write reaches the controls from their thread: the
// caption box, the percent box (the percentage's digits; the sign is the static
// text after the box) and the bar.
TEST_F(ProgressWindow, WorkerCallsReachTheControls)
{
    RemoveAgent();
    CVUQDlg* pWindow = nullptr;
    std::string strImage = m_Wizard.TempPath() + "/temp.dat";
    m_Wizard.StartWith([&pWindow, strImage](CVUQApp& app) {
        int nErr = 0;
        app.GetOSUtil().InitFile(strImage.c_str(), &nErr);
        CVUQDlg window(app);
        pWindow = &window;
        window.DoModal();
        pWindow = nullptr;
    });
    HWND hProgress = m_Wizard.WaitForPage(PAGE_PROGRESS);
    ASSERT_NE(hProgress, nullptr);
    // The worker waits on its first message box meanwhile (the agent is missing).
    HWND hBox = m_Wizard.WaitForMessageBox("Warning");
    ASSERT_NE(hBox, nullptr);
    IProgressView* pView = pWindow;

    pView->SetCaption("STEP 4 : Download add-on program");
    EXPECT_EQ(CWizardHarness::ItemText(hProgress, IDC_VUQ_CAPTION_BOX), "STEP 4 : Download add-on program");
    const std::pair<const char*, const char*> PERCENTS[] = {{"0", "0"}, {"45 %", "45"}, {" 7 %", "7"}, {"100", "100"}};
    for (const auto& percent : PERCENTS)
    {
        pView->SetPercent(percent.first);
        EXPECT_EQ(CWizardHarness::ItemText(hProgress, IDC_VUQ_PERCENT_BOX), percent.second) << percent.first;
    }
    IProgressBar* pBar = pView->GetBar(PROGRESS_BAR_OVERALL);
    ASSERT_NE(pBar, nullptr);
    EXPECT_EQ(pView->GetBar(PROGRESS_BAR_STEP), nullptr);
    pBar->SetRange(0, 40);
    pBar->SetStep(1);
    pBar->SetPos(38);
    pBar->StepIt();
    int nUpper = 0;
    pBar->GetRange(nullptr, &nUpper);
    EXPECT_EQ(nUpper, 40);
    EXPECT_EQ(pBar->GetPos(), 39);
    EXPECT_EQ(SendMessageA(GetDlgItem(hProgress, IDC_VUQ_PROGRESS_BAR), PBM_GETPOS, 0, 0), 39);

    CWizardHarness::Press(hBox, IDOK);
    EXPECT_TRUE(m_Wizard.WaitForEnd());
}

// "100" fits the 12-unit percent box in the font the box has, whatever the screen's
// DPI (Windows.PagesAt144Dpi runs this at 144 DPI).
TEST_F(ProgressWindow, PercentBoxHoldsAHundred)
{
    HWND hBox = nullptr;
    HWND hProgress = StartHeldByTheAgentBox(&hBox);
    ASSERT_NE(hProgress, nullptr);

    HWND hPercent = GetDlgItem(hProgress, IDC_VUQ_PERCENT_BOX);
    RECT rcText = {};
    SendMessageA(hPercent, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rcText));
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageA(hPercent, WM_GETFONT, 0, 0));
    ASSERT_NE(hFont, nullptr);
    HDC hdc = GetDC(hPercent);
    HGDIOBJ hOld = SelectObject(hdc, hFont);
    SIZE size = {};
    GetTextExtentPoint32A(hdc, "100", 3, &size);
    SelectObject(hdc, hOld);
    ReleaseDC(hPercent, hdc);
    EXPECT_LE(size.cx, rcText.right - rcText.left) << "\"100\" is cut";

    CWizardHarness::Press(hBox, IDOK);
    EXPECT_TRUE(WaitUntil(WIZARD_WAIT_MS, [hProgress] { return !IsWindow(hProgress); }));
}

// Only the program's own threads' calls run on the window's thread: a call message
// from anyone else (the old fixed number, or the registered one, with a pointer to
// code of the sender's choosing or to nothing at all) runs nothing, and the window
// goes on with its run.
TEST_F(ProgressWindow, ForgedCallMessagesRunNothing)
{
    HWND hBox = nullptr;
    HWND hProgress = StartHeldByTheAgentBox(&hBox);
    ASSERT_NE(hProgress, nullptr);

    std::atomic<int> nRuns{0};
    std::function<void()> fnForged = [&nRuns] { ++nRuns; };
    const UINT MESSAGES[] = {WM_APP + 1, CWindowThreadCall::Message()};
    for (UINT uMessage : MESSAGES)
    {
        SendMessageA(hProgress, uMessage, 0, reinterpret_cast<LPARAM>(&fnForged));
        SendMessageA(hProgress, uMessage, 0, 0);
        PostMessageA(hProgress, uMessage, 0, reinterpret_cast<LPARAM>(&fnForged));
        PostMessageA(hProgress, uMessage, 0, static_cast<LPARAM>(0x5A5A5A50));
    }
    EXPECT_TRUE(m_Wizard.StaysOpen(hProgress, 300));
    EXPECT_EQ(nRuns.load(), 0);

    // The worker's own calls still go through: its box is answered, and the window
    // ends with the run's result.
    CWizardHarness::Press(hBox, IDOK);
    EXPECT_TRUE(WaitUntil(WIZARD_WAIT_MS, [hProgress] { return !IsWindow(hProgress); }));
    EXPECT_EQ(nRuns.load(), 0);
}
