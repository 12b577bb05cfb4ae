/*
 * Builds the wizard pages of the legacy updater as modal dialogs on CLegacyPage, which binds the
 * rich-edit box, loads strings through the application object and appends them in a given style
 * before FinishText lays the text out. The first page reads the host code, shows its texts, and
 * places the agent after NEXT is confirmed. The step pages stop the sync software, then wait for
 * the download port, whose watcher thread posts WM_LEGACY_PORT_READY to enable UPDATE. The final
 * page and the failure pages end the run, and most of their exits start the sync software again.
 */
#include "legacy/win32/LegacyPages.h"

#include <string>

#include "app/RunLog.h"
#include "common/Trace.h"
#include "legacy/LegacyHostSteps.h"
#include "platform/win32/Win32Text.h"
#include "res/LegacyResource.h"
#include "res/Strings.h"
#include "ui/win32/AppMessageBox.h"
#include "ui/win32/RichText.h"
#include "ui/win32/StyledText.h"
#include "ui/win32/WindowIcon.h"
#include "ui/win32/WindowWait.h"

namespace
{
// A page text: the string and its style, in the order the page appends them.
struct PAGE_TEXT
{
    UINT nId;
    int nStyle;
};

// The first page appends these in table order, so reordering entries reorders the text; the bold
// red entries are the warnings between the instructions.
const PAGE_TEXT FIRST_PAGE_TEXTS[] = {
    {IDS_LEGACY_FIRST_WELCOME, TEXT_STYLE_PLAIN_12},    {IDS_LEGACY_FIRST_WARNING, TEXT_STYLE_BOLD_RED},
    {IDS_LEGACY_FIRST_STEPS, TEXT_STYLE_DEFAULT},       {IDS_LEGACY_FIRST_BACKUP, TEXT_STYLE_BOLD_RED},
    {IDS_LEGACY_FIRST_RESET, TEXT_STYLE_DEFAULT},       {IDS_LEGACY_FIRST_POWER, TEXT_STYLE_BOLD_RED},
    {IDS_LEGACY_FIRST_CLOSE_APPS, TEXT_STYLE_DEFAULT},  {IDS_LEGACY_FIRST_DISK_SPACE, TEXT_STYLE_DEFAULT},
    {IDS_LEGACY_FIRST_NO_CARD, TEXT_STYLE_DEFAULT},     {IDS_LEGACY_FIRST_SYNC_READY, TEXT_STYLE_BOLD_RED},
    {IDS_LEGACY_FIRST_CLICK_NEXT, TEXT_STYLE_DEFAULT},
};

const PAGE_TEXT STEP2_PAGE_TEXTS[] = {
    {IDS_LEGACY_STEP2_TEXT, TEXT_STYLE_PLAIN_12},
    {IDS_LEGACY_STEP2_FIGURE, TEXT_STYLE_BOLD_RED},
    {IDS_LEGACY_STEP2_CLICK_NEXT, TEXT_STYLE_PLAIN_12},
    {IDS_LEGACY_STEP2_NOTE, TEXT_STYLE_GREY_15},
};

const PAGE_TEXT STEP3_PAGE_TEXTS[] = {
    {IDS_LEGACY_STEP3_TEXT, TEXT_STYLE_PLAIN_12},
    {IDS_LEGACY_STEP3_SCREEN, TEXT_STYLE_BOLD_RED},
    {IDS_LEGACY_STEP3_TRANSFER, TEXT_STYLE_PLAIN_12},
    {IDS_LEGACY_STEP3_NOTE, TEXT_STYLE_RED_12},
};
}

// ---- Common to the pages ----

CLegacyPage::CLegacyPage(CLegacyApp& app, UINT nTemplateId)
    : CDialogBase(app.GetInstance(), nTemplateId), m_App(app)
{
    // AppendText and FinishText write through m_hRichText, so every page's template needs this
    // control.
    BindControl(IDC_LEGACY_RICH_TEXT, &m_hRichText);
}

void CLegacyPage::OnOK()
{
    // Enter without an enabled default button: only the pages' buttons move on.
}

BOOL CLegacyPage::OnEraseBkgnd(HDC hdc)
{
    return static_cast<BOOL>(Default(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0));
}

void CLegacyPage::AppendText(UINT nId, int nStyle)
{
    // The loaded string is kept in a local so the pointer passed on stays valid for the whole
    // call.
    std::string strText = m_App.LoadText(nId);
    AppendTextInStyle(m_hRichText, nStyle, strText.c_str());
}

void CLegacyPage::FinishText()
{
    // The caret goes to the end before the fit, so the box is laid out with the full text in
    // place.
    MoveCaretToEnd(m_hRichText);
    FitRichTextToControl(m_hRichText);
}

bool CLegacyPage::AskCancel()
{
    std::string strText = m_App.LoadText(IDS_LEGACY_CANCEL_TEXT);
    std::string strCaption = m_App.LoadText(IDS_LEGACY_CANCEL_CAPTION);
    // Only Yes counts; No or closing the box returns false, and the page stays open.
    return ShowMessageBox(m_hWnd, strText.c_str(), strCaption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

// ---- First page ----

CLegacyFirstPage::CLegacyFirstPage(CLegacyApp& app)
    : CLegacyPage(app, IDD_LEGACY_FIRST), m_hIcon(app.GetAppIcon())
{
    // The handlers capture this, so the page object must outlive its modal run.
    OnCommandId(IDC_LEGACY_FIRST_NEXT, [this] { OnNext(); });
    OnCommandId(IDC_LEGACY_FIRST_CANCEL, [this] { OnCancel(); });
}

BOOL CLegacyFirstPage::OnInitDialog()
{
    std::string strAbout = m_App.LoadText(IDS_LEGACY_ABOUT_MENU);
    HMENU hSystemMenu = GetSystemMenu(m_hWnd, FALSE);
    // The separator and the About item are added together, and only when the string loaded and the
    // window has a system menu.
    if (!strAbout.empty() && hSystemMenu != nullptr)
    {
        AppendMenuA(hSystemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(hSystemMenu, MF_STRING, IDM_LEGACY_ABOUT, strAbout.c_str());
    }
    SetWindowIcons(m_hWnd, m_hIcon);

    // When the version cannot be read, the page still opens, but with an empty text box; the host
    // code was set anyway.
    if (!SetHostCode())
        return TRUE;

    for (const PAGE_TEXT& text : FIRST_PAGE_TEXTS)
        AppendText(text.nId, text.nStyle);
    FinishText();
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

bool CLegacyFirstPage::SetHostCode()
{
    // This value is passed in as the starting code, and the application receives dwCode whether or
    // not the read succeeded.
    DWORD dwCode = LEGACY_HOST_CODE_50;
    bool bRead = ReadLegacyHostCode(m_App.GetPlatform().pHostVersion, &dwCode);
    m_App.SetHostCode(dwCode);
    if (!bRead)
        ShowMessageBox(m_hWnd, LEGACY_VERSION_FAILED_TEXT, APP_TITLE, MB_OK);
    return bRead;
}

void CLegacyFirstPage::OnNext()
{
    std::string strText = m_App.LoadText(IDS_LEGACY_CONFIRM_ERASE);
    if (ShowMessageBox(m_hWnd, strText.c_str(), APP_TITLE, MB_YESNO) != IDYES)
        return;
    // Copying and starting the agent waits for the handset (up to 5 s twice): this
    // page stays on screen meanwhile.
    RunWhileWindowWaits(m_hWnd, m_App.GetPlatform().pClock, [this] { m_nAgent = m_App.PlaceAgent(); });
    // The page ends with IDOK whatever PlaceAgent returned; the caller reads the outcome from
    // AgentResult.
    EndDialog(IDOK);
}

void CLegacyFirstPage::OnCancel()
{
    // Nothing has stopped the sync software yet: it is not started.
    if (!AskCancel())
        return;
    m_App.CleanUp();
    EndDialog(IDCANCEL);
}

LRESULT CLegacyFirstPage::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam, so they are masked off before the About
        // item is matched.
        if ((wParam & 0xFFF0) == IDM_LEGACY_ABOUT)
        {
            CLegacyAboutDlg about(m_App);
            about.DoModal(m_hWnd);
            return 0;
        }
        return CLegacyPage::WindowProc(uMsg, wParam, lParam);
    case WM_PAINT:
        if (IsIconic(m_hWnd))
        {
            // Minimised, the page paints its icon itself instead of leaving it to the base
            // procedure.
            PaintMinimisedIcon(m_hWnd, m_hIcon);
            return 0;
        }
        return CLegacyPage::WindowProc(uMsg, wParam, lParam);
    case WM_QUERYDRAGICON:
        // The icon is returned as the cursor shown while the minimised window is dragged.
        return reinterpret_cast<LRESULT>(m_hIcon);
    default:
        return CLegacyPage::WindowProc(uMsg, wParam, lParam);
    }
}

// ---- Step pages ----

void CLegacyStepPage::OnCancel()
{
    if (!AskCancel())
        return;
    m_App.CleanUp();
    // Step 2 stopped the sync software, so cancelling from a step page starts it again before the
    // page ends.
    StartSyncSoftware(m_App.GetPlatform());
    EndDialog(IDCANCEL);
}

CLegacyStep2Page::CLegacyStep2Page(CLegacyApp& app) : CLegacyStepPage(app, IDD_LEGACY_STEP2)
{
    // NEXT on step 2 asks no confirmation.
    OnCommandId(IDC_LEGACY_STEP2_NEXT, [this] { EndDialog(IDOK); });
    OnCommandId(IDC_LEGACY_STEP2_CANCEL, [this] { OnCancel(); });
}

BOOL CLegacyStep2Page::OnInitDialog()
{
    for (const PAGE_TEXT& text : STEP2_PAGE_TEXTS)
        AppendText(text.nId, text.nStyle);
    FinishText();
    // Closing the sync software can take up to 14 s: the page is on screen meanwhile.
    const PlatformContext& platform = m_App.GetPlatform();
    // The lambda captures platform by reference; it refers to the application's context, which
    // lives as long as m_App.
    RunWhileWindowWaits(m_hWnd, platform.pClock, [&platform] { StopSyncSoftware(platform); });
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

CLegacyStep3Page::CLegacyStep3Page(CLegacyApp& app) : CLegacyStepPage(app, IDD_LEGACY_STEP3)
{
    BindControl(IDC_LEGACY_UPDATE, &m_hUpdate);
    OnCommandId(IDC_LEGACY_UPDATE, [this] { OnUpdate(); });
    OnCommandId(IDC_LEGACY_STEP3_CANCEL, [this] { OnCancel(); });
}

CLegacyStep3Page::~CLegacyStep3Page()
{
    // This can run after WM_DESTROY already stopped the watcher; StopWatcher only checks that the
    // pointer is set.
    StopWatcher();
}

BOOL CLegacyStep3Page::OnInitDialog()
{
    // UPDATE stays disabled until WM_LEGACY_PORT_READY arrives.
    EnableWindow(m_hUpdate, FALSE);
    for (const PAGE_TEXT& text : STEP3_PAGE_TEXTS)
        AppendText(text.nId, text.nStyle);
    FinishText();
    SetForegroundWindow(m_hWnd);

    // The watcher tells this window when the port opens; it is stopped when the
    // window goes, so it never refers to a page that is no more.
    const PlatformContext& platform = m_App.GetPlatform();
    // Without a port driver or a clock, no watcher is made, so UPDATE never enables and only
    // CANCEL ends the page.
    if (platform.pPortDriver != nullptr && platform.pClock != nullptr)
    {
        m_pWatcher = std::make_unique<CPortWatcher>(*platform.pPortDriver, *platform.pClock, m_App.GetPortName());
        // The callback copies the window handle rather than this, and it posts rather than sends,
        // because it runs on the watcher's thread.
        HWND hwnd = m_hWnd;
        m_pWatcher->Start([hwnd](bool bPortReady) {
            // A report that the port is not ready is ignored, so the button stays as it is.
            if (bPortReady)
                PostMessageA(hwnd, WM_LEGACY_PORT_READY, 0, 0);
        });
    }
    return TRUE;
}

void CLegacyStep3Page::StopWatcher()
{
    if (m_pWatcher != nullptr)
        m_pWatcher->Stop();
}

void CLegacyStep3Page::OnUpdate()
{
    // Until the port opened, UPDATE is disabled and does nothing.
    if (!IsWindowEnabled(m_hUpdate))
        return;
    std::string strText = m_App.LoadText(IDS_LEGACY_CONFIRM_START);
    if (ShowMessageBox(m_hWnd, strText.c_str(), LEGACY_WARNING_CAPTION, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    // The watcher is stopped before the page ends, so no ready message is posted after the dialog
    // is gone.
    StopWatcher();
    EndDialog(IDOK);
}

LRESULT CLegacyStep3Page::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_LEGACY_PORT_READY:
        // The page opened with UPDATE disabled, so the focus went to CANCEL; it moves
        // to UPDATE, so Enter starts the update rather than asking to cancel.
        EnableWindow(m_hUpdate, TRUE);
        // WM_NEXTDLGCTL with lParam TRUE takes wParam as the control's handle, so the focus moves
        // to UPDATE itself rather than to the next control.
        SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hUpdate), TRUE);
        return 0;
    case WM_DESTROY:
        // The watcher stops here while the window still exists, before the base handles the
        // destruction.
        StopWatcher();
        return CLegacyStepPage::WindowProc(uMsg, wParam, lParam);
    default:
        return CLegacyStepPage::WindowProc(uMsg, wParam, lParam);
    }
}

// ---- Final page ----

CLegacyFinalPage::CLegacyFinalPage(CLegacyApp& app) : CLegacyPage(app, IDD_LEGACY_FINAL)
{
    OnCommandId(IDC_LEGACY_FINISH, [this] { OnFinish(); });
}

BOOL CLegacyFinalPage::OnInitDialog()
{
    AppendText(IDS_LEGACY_FINAL_TEXT, TEXT_STYLE_PLAIN_12);
    FinishText();
    return TRUE;
}

void CLegacyFinalPage::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CLegacyFinalPage::OnFinish()
{
    // EndDialog only marks the page to end, so the clean-up and the start of the sync software run
    // before the modal loop returns.
    EndDialog(IDOK);
    m_App.CleanUp();
    StartSyncSoftware(m_App.GetPlatform());
}

// ---- Failure pages ----

CLegacyFailurePage::CLegacyFailurePage(CLegacyApp& app, UINT nTemplateId) : CLegacyPage(app, nTemplateId)
{
    BindControl(IDC_LEGACY_WARNING_ICON, &m_hIcon);
    BindControl(IDC_LEGACY_RESTART, &m_hRestart);
}

BOOL CLegacyFailurePage::OnInitDialog()
{
    // The icon is the system's shared warning icon, loaded with no module handle.
    SendMessageA(m_hIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_WARNING)), 0);
    return TRUE;
}

void CLegacyFailurePage::OnCancel()
{
    // Esc does nothing: only OK ends the page.
}

bool CLegacyFailurePage::RestartTicked() const
{
    // Any state other than checked counts as not ticked.
    return SendMessageA(m_hRestart, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CLegacyFailurePage::OnOkButton()
{
    if (!RestartTicked())
    {
        EndDialog(LEGACY_RESULT_END);
        return;
    }
    StartSyncSoftware(m_App.GetPlatform());
    EndDialog(LEGACY_RESULT_RESTART);
}

CLegacyTransferFailedPage::CLegacyTransferFailedPage(CLegacyApp& app)
    : CLegacyFailurePage(app, IDD_LEGACY_TRANSFER_FAILED)
{
    OnCommandId(IDC_LEGACY_TRANSFER_OK, [this] { OnOkButton(); });
}

BOOL CLegacyTransferFailedPage::OnInitDialog()
{
    // The base call sets the warning icon before the text is appended.
    CLegacyFailurePage::OnInitDialog();
    AppendText(IDS_LEGACY_TRANSFER_FAILED_TEXT, TEXT_STYLE_BOLD_12);
    FinishText();
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

CLegacyAgentFailedPage::CLegacyAgentFailedPage(CLegacyApp& app) : CLegacyFailurePage(app, IDD_LEGACY_AGENT_FAILED)
{
    OnCommandId(IDC_LEGACY_AGENT_OK, [this] { OnOkButton(); });
}

BOOL CLegacyAgentFailedPage::OnInitDialog()
{
    CLegacyFailurePage::OnInitDialog();
    // The page's title comes from the program's string, in place of the template's caption.
    SetWindowTextA(m_hWnd, m_App.LoadText(IDS_LEGACY_PDA_INIT_FAILED).c_str());
    AppendText(IDS_LEGACY_AGENT_FAILED_TEXT, TEXT_STYLE_BOLD_RED);
    AppendText(IDS_LEGACY_AGENT_FAILED_HINT, TEXT_STYLE_BOLD_12);
    FinishText();
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

// ---- About box ----

CLegacyAboutDlg::CLegacyAboutDlg(CLegacyApp& app) : CDialogBase(app.GetInstance(), IDD_LEGACY_ABOUT)
{
}

BOOL CLegacyAboutDlg::OnInitDialog()
{
    CRunLog* pLog = CRunLog::Attached();
    // Without an attached log or a logs folder, the box keeps its template size and gains no line.
    if (pLog == nullptr || pLog->Folder().empty())
        return TRUE;
    // In dialog units: the box grows from 190 x 62 to 260 x 92; the folder's two lines
    // go below the version line and OK moves to the new bottom right.
    RECT rcGrow = {0, 0, 70, 30};
    RECT rcText = {10, 34, 250, 60};
    RECT rcOk = {200, 70, 250, 85};
    // MapDialogRect turns dialog units into pixels for this box's font, so the sizes scale with
    // the font.
    MapDialogRect(m_hWnd, &rcGrow);
    MapDialogRect(m_hWnd, &rcText);
    MapDialogRect(m_hWnd, &rcOk);
    RECT rcBox = {};
    GetWindowRect(m_hWnd, &rcBox);
    // The new size is the current outer size plus the mapped growth: for example, 190 x 62 plus 70
    // x 30 dialog units gives 260 x 92.
    SetWindowPos(m_hWnd, nullptr, 0, 0, rcBox.right - rcBox.left + rcGrow.right, rcBox.bottom - rcBox.top + rcGrow.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND hOk = GetDlgItem(m_hWnd, IDOK);
    if (hOk != nullptr)
        SetWindowPos(hOk, nullptr, rcOk.left, rcOk.top, rcOk.right - rcOk.left, rcOk.bottom - rcOk.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // The UTF-8 folder is widened, and the line is created as a wide STATIC control, so non-ASCII
    // folder names show correctly.
    std::wstring strText = Utf8ToWide(("Run logs are kept in:\n" + pLog->Folder()).c_str());
    HWND hText = CreateWindowExW(0, L"STATIC", strText.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                 rcText.left, rcText.top, rcText.right - rcText.left, rcText.bottom - rcText.top, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LEGACY_ABOUT_LOGS)), m_hInstance,
                                 nullptr);
    if (hText != nullptr)
        SendMessageA(hText, WM_SETFONT, static_cast<WPARAM>(SendMessageA(m_hWnd, WM_GETFONT, 0, 0)), FALSE);
    return TRUE;
}

BOOL CLegacyAboutDlg::OnEraseBkgnd(HDC hdc)
{
    return static_cast<BOOL>(Default(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0));
}
