// The simulated host's top-level windows (one per class) and the sync manager's
// named event. A window closes on the close message, unless it refuses to: then
// it does not handle the message, the close spends its time-out and fails, and
// the window stays.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DesktopWindows.h"
#include "sim/desk/SimHostState.h"

class CSimDesktopWindows : public IDesktopWindows
{
public:
    // pClock, when given, spends the time-out of a close that a window refuses.
    CSimDesktopWindows(CSimHostState& state, IClock* pClock) : m_pState(&state), m_pClock(pClock) {}

    // A window of the class, or the refusal of the one there is.
    void AddWindow(const char* pszClass, bool bRefusesClose);
    void SetWindowRefusesClose(const char* pszClass, bool bRefuses);
    bool HasWindow(const char* pszClass);
    // The time-outs the closes were sent with, in order.
    std::vector<DWORD> CloseTimeouts();
    void SetManagerEvent(bool bExists);
    bool HasManagerEvent();

    // ---- For the sync software (the lock is held) ----
    // A window of the class that closes, when there is none of the class.
    void EnsureWindowLocked(const char* pszClass);
    // Every window that does not refuse to close goes.
    void CloseYieldingWindowsLocked();
    void SetManagerEventLocked(bool bExists);

    WINDOW_HANDLE FindWindowByClass(const char* pszClass) override;
    bool SendCloseWithTimeout(WINDOW_HANDLE hWnd, DWORD dwTimeoutMs) override;
    bool OpenNamedEvent(const char* pszName) override;

private:
    struct SIM_WINDOW
    {
        std::string strClass;
        bool bRefusesClose;
    };

    CSimHostState* m_pState;
    IClock* m_pClock;
    std::map<WINDOW_HANDLE, SIM_WINDOW> m_Windows;
    WINDOW_HANDLE m_hNextWindow = 0x100;
    std::vector<DWORD> m_CloseTimeouts;
    bool m_bManagerEvent = false;
};
