/*
 * Keeps a window's refusal of shutdown and suspend between Begin and End. Begin holds the sleep
 * guard and sets a shutdown reason when user32 exports the function. Answer gives the window
 * procedure its refusal while active, and End undoes only what Begin did. A non-null m_hWnd marks
 * the active state.
 */
#include "ui/win32/ShutdownRefusal.h"

#include "common/Trace.h"

namespace
{
typedef BOOL(WINAPI* SHUTDOWN_REASON_CREATE_FN)(HWND, LPCWSTR);
typedef BOOL(WINAPI* SHUTDOWN_REASON_DESTROY_FN)(HWND);
typedef void (*ANY_FN)();

// An entry point of user32 where the system has it; null on older Windows.
ANY_FN User32Function(const char* pszName)
{
    HMODULE hUser = GetModuleHandleA("user32.dll");
    // GetProcAddress returns every entry point as one generic type; the one without
    // parameters converts to the real type without a warning.
    return hUser != nullptr ? reinterpret_cast<ANY_FN>(GetProcAddress(hUser, pszName)) : nullptr;
}
}

void CShutdownRefusal::Begin(HWND hWnd, ISleepGuard* pGuard)
{
    // Ending first lets Begin be called again without leaving an earlier guard held or an earlier
    // reason set.
    End();
    m_hWnd = hWnd;
    m_pGuard = pGuard;
    if (m_pGuard != nullptr)
        m_pGuard->Hold();
    auto pfnCreate = reinterpret_cast<SHUTDOWN_REASON_CREATE_FN>(User32Function("ShutdownBlockReasonCreate"));
    m_bReasonSet = pfnCreate != nullptr && pfnCreate(hWnd, SHUTDOWN_REFUSAL_REASON) != FALSE;
}

void CShutdownRefusal::End()
{
    if (m_hWnd == nullptr)
        return;
    // The reason is destroyed only when its creation succeeded, as m_bReasonSet records.
    if (m_bReasonSet)
    {
        auto pfnDestroy = reinterpret_cast<SHUTDOWN_REASON_DESTROY_FN>(User32Function("ShutdownBlockReasonDestroy"));
        if (pfnDestroy != nullptr)
            pfnDestroy(m_hWnd);
    }
    if (m_pGuard != nullptr)
        m_pGuard->Release();
    m_hWnd = nullptr;
    m_pGuard = nullptr;
    m_bReasonSet = false;
}

bool CShutdownRefusal::Answer(UINT uMsg, WPARAM wParam, LRESULT* plResult) const
{
    if (m_hWnd == nullptr)
        return false;
    if (uMsg == WM_QUERYENDSESSION)
    {
        Trace(false, "shutdown or log-off refused: the handset is being written\r\n");
        *plResult = FALSE;
        return true;
    }
    // Of the power broadcasts, only the suspend query is refused; the rest go on to the window.
    if (uMsg == WM_POWERBROADCAST && wParam == PBT_APMQUERYSUSPEND)
    {
        Trace(false, "suspend refused: the handset is being written\r\n");
        *plResult = BROADCAST_QUERY_DENY;
        return true;
    }
    return false;
}
