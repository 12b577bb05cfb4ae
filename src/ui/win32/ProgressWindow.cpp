/*
 * Runs a progress dialog with no buttons that only its worker thread ends. OnInitDialog attaches
 * the window's thread and begins the shutdown refusal, and StartWorker launches the worker.
 * EndDialog and MessageBox run the worker's calls on the window's thread. The refusal is ended on
 * each way out: the worker's EndDialog, a failed thread start, WM_DESTROY and the destructor. End
 * does nothing once ended, so the repeats do no harm.
 */
#include "ui/win32/ProgressWindow.h"

#include "common/Trace.h"
#include "ui/win32/AppMessageBox.h"
#include "ui/win32/WindowIcon.h"

CProgressWindow::CProgressWindow(HINSTANCE hInstance, UINT nTemplateId, HICON hIcon, ISleepGuard* pSleepGuard)
    : CDialogBase(hInstance, nTemplateId), m_hIcon(hIcon), m_pSleepGuard(pSleepGuard)
{
}

CProgressWindow::~CProgressWindow()
{
    // Waiting comes before ending the refusal. When a derived destructor has already waited,
    // m_hWorker is null and this returns at once.
    WaitForWorker();
    m_Refusal.End();
}

void CProgressWindow::WaitForWorker()
{
    // The worker's last step was ending this window; what remains of it is its own
    // clean-up, which needs nothing of the window.
    if (m_hWorker != nullptr)
    {
        WaitForSingleObject(m_hWorker, INFINITE);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
}

BOOL CProgressWindow::OnInitDialog()
{
    m_WindowThread.Attach(m_hWnd);
    SetWindowIcons(m_hWnd, m_hIcon);
    m_Refusal.Begin(m_hWnd, m_pSleepGuard);
    return TRUE;
}

void CProgressWindow::StartWorker(LPTHREAD_START_ROUTINE pfnWorker, LPVOID pParam, int nFailedResult)
{
    WIN_DWORD dwWorkerId = 0;
    m_hWorker = CreateThread(nullptr, 0, pfnWorker, pParam, 0, &dwWorkerId);
    if (m_hWorker == nullptr)
    {
        Trace(false, "CreateThread Fail");
        m_Refusal.End();
        // The base's EndDialog is called directly, so OnRunEnding is skipped for a run whose
        // worker never began.
        CDialogBase::EndDialog(nFailedResult);
    }
}

void CProgressWindow::OnOK()
{
}

void CProgressWindow::OnCancel()
{
}

void CProgressWindow::SetTitle(const char* pszText)
{
    SetWindowTextA(m_hWnd, pszText);
}

void CProgressWindow::EndDialog(int nResult)
{
    OnWindowThread([this, nResult] {
        OnRunEnding();
        m_Refusal.End();
        CDialogBase::EndDialog(nResult);
    });
}

int CProgressWindow::MessageBox(const char* pszText, const char* pszCaption, UINT uStyle)
{
    int nAnswer = 0;
    // nAnswer is captured by reference. It is filled before Run returns, because the worker waits
    // for each call to be handled.
    OnWindowThread([&] { nAnswer = ShowMessageBox(m_hWnd, pszText, pszCaption, uStyle); });
    return nAnswer;
}

LRESULT CProgressWindow::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_CLOSE:
        // Only the worker ends this window.
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam, so they are masked before the comparison
        // with SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            return 0;
        return Default(uMsg, wParam, lParam);
    case WM_PAINT:
        if (IsIconic(m_hWnd))
        {
            PaintMinimisedIcon(m_hWnd, m_hIcon);
            return 0;
        }
        return Default(uMsg, wParam, lParam);
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_QUERYENDSESSION:
    case WM_POWERBROADCAST:
    {
        LRESULT lAnswer = 0;
        if (m_Refusal.Answer(uMsg, wParam, &lAnswer))
            return lAnswer;
        return CDialogBase::WindowProc(uMsg, wParam, lParam);
    }
    case WM_DESTROY:
        // A window ended without its worker (none could start) refuses nothing more.
        m_Refusal.End();
        return CDialogBase::WindowProc(uMsg, wParam, lParam);
    default:
        return CDialogBase::WindowProc(uMsg, wParam, lParam);
    }
}
