#include "ui/win32/DialogBase.h"

#include <algorithm>
#include <mutex>

#include "ui/PictureScale.h"
#include "ui/win32/PagePictures.h"
#include "ui/win32/WindowThreadCall.h"
#include "ui/win32/WindowWait.h"

namespace
{
// The window property that leads from a dialog's window to its object.
const char DIALOG_OBJECT_PROPERTY[] = "CDialogBase";

// The program's open dialog windows, oldest first. Worker threads read it, so every
// access holds the lock.
std::mutex& OpenWindowsLock()
{
    static std::mutex s_csOpen;
    return s_csOpen;
}

std::vector<HWND>& OpenWindows()
{
    static std::vector<HWND> s_Open;
    return s_Open;
}

void AddOpenWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(OpenWindowsLock());
    OpenWindows().push_back(hwnd);
}

void RemoveOpenWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(OpenWindowsLock());
    std::vector<HWND>& open = OpenWindows();
    open.erase(std::remove(open.begin(), open.end(), hwnd), open.end());
}
}

HWND CDialogBase::FrontWindow()
{
    std::lock_guard<std::mutex> lock(OpenWindowsLock());
    const std::vector<HWND>& open = OpenWindows();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
    {
        if (IsWindowVisible(*it))
            return *it;
    }
    return open.empty() ? nullptr : open.back();
}

void PaintSeparatorBands(HWND hwnd, HDC hdc)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    // The rows at 96 DPI, scaled with the screen's DPI as the page's dialog units are.
    const int nDpi = ScreenDpi();
    const int nGrey = ScaleToDpi(SEPARATOR_GREY_ROW, nDpi);
    const int nWhite = ScaleToDpi(SEPARATOR_GREY_ROW + 1, nDpi);
    const int nEnd = ScaleToDpi(SEPARATOR_GREY_ROW + 1 + SEPARATOR_WHITE_ROWS, nDpi);
    RECT rcGrey = {rcClient.left, nGrey, rcClient.right, nWhite};
    RECT rcWhite = {rcClient.left, nWhite, rcClient.right, nEnd};
    HBRUSH hGrey = CreateSolidBrush(SEPARATOR_GREY);
    HBRUSH hWhite = CreateSolidBrush(SEPARATOR_WHITE);
    FillRect(hdc, &rcGrey, hGrey);
    FillRect(hdc, &rcWhite, hWhite);
    DeleteObject(hGrey);
    DeleteObject(hWhite);
}

CDialogBase::CDialogBase(HINSTANCE hInstance, UINT nTemplateId)
    : m_hInstance(hInstance != nullptr ? hInstance : GetModuleHandleA(nullptr)), m_nTemplateId(nTemplateId)
{
}

CDialogBase::~CDialogBase() = default;

INT_PTR CDialogBase::DoModal(HWND hwndOwner)
{
    return DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(m_nTemplateId), hwndOwner, &CDialogBase::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CDialogBase::EndDialog(INT_PTR nResult)
{
    if (m_hWnd != nullptr)
        ::EndDialog(m_hWnd, nResult);
}

void CDialogBase::BindControl(int nId, HWND* phwnd)
{
    m_Bindings.emplace_back(nId, phwnd);
}

void CDialogBase::OnCommandId(int nId, std::function<void()> fnHandler)
{
    m_Commands[nId] = std::move(fnHandler);
}

BOOL CDialogBase::OnInitDialog()
{
    return TRUE;
}

void CDialogBase::OnOK()
{
    EndDialog(IDOK);
}

void CDialogBase::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialogBase::OnEraseBkgnd(HDC hdc)
{
    Default(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    PaintSeparatorBands(m_hWnd, hdc);
    return TRUE;
}

void CDialogBase::OnCommand(int nId)
{
    // A page that waits for a long step takes no command until the step is over.
    if (IsWindowWaiting(m_hWnd))
        return;
    auto it = m_Commands.find(nId);
    if (it != m_Commands.end())
    {
        // The handler may run further dialogs modally; it owns no copy of itself,
        // and the map is not changed while the dialog runs.
        it->second();
        return;
    }
    if (nId == IDOK)
        OnOK();
    else if (nId == IDCANCEL)
        OnCancel();
}

LRESULT CDialogBase::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case WM_SETCURSOR:
        if (IsWindowWaiting(m_hWnd))
        {
            SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));   // IDC_WAIT
            return TRUE;
        }
        return Default(uMsg, wParam, lParam);
    default:
        return Default(uMsg, wParam, lParam);
    }
}

LRESULT CDialogBase::Default(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(m_pfnDefault, m_hWnd, uMsg, wParam, lParam);
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam)
{
    if (uMsg != WM_INITDIALOG)
        return FALSE;   // everything else was seen by WindowProc already, or is the default's

    // From here on every message passes the object's WindowProc before the dialog's
    // own procedure.
    CDialogBase* pThis = reinterpret_cast<CDialogBase*>(lParam);
    pThis->m_hWnd = hwnd;
    SetPropA(hwnd, DIALOG_OBJECT_PROPERTY, pThis);
    AddOpenWindow(hwnd);
    pThis->m_pfnDefault =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    for (const auto& binding : pThis->m_Bindings)
        *binding.second = GetDlgItem(hwnd, binding.first);
    // The pictures at the screen's DPI: the template's before OnInitDialog (which may
    // show the window while it waits), those it set after it.
    ScalePicturesToScreen(hwnd);
    BOOL bResult = pThis->OnInitDialog();
    if (pThis->m_hWnd == hwnd)
        ScalePicturesToScreen(hwnd);
    return bResult;
}

LRESULT CALLBACK CDialogBase::SubclassProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CDialogBase* pThis = static_cast<CDialogBase*>(GetPropA(hwnd, DIALOG_OBJECT_PROPERTY));
    if (uMsg == WM_NCDESTROY)
    {
        WNDPROC pfnDefault = pThis->m_pfnDefault;
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnDefault));
        RemovePropA(hwnd, DIALOG_OBJECT_PROPERTY);
        RemoveOpenWindow(hwnd);
        pThis->m_hWnd = nullptr;
        return CallWindowProcA(pfnDefault, hwnd, uMsg, wParam, lParam);
    }
    // Calls of the program's other threads (a worker's message box, say) run here;
    // a forged call message runs nothing and is not passed on.
    if (CWindowThreadCall::Dispatch(hwnd, uMsg, wParam, lParam))
        return 0;
    return pThis->WindowProc(uMsg, wParam, lParam);
}
