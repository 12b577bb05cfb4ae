// What a progress window refuses while the handset is written: from Begin to End the
// PC is kept awake through the platform's sleep guard (on Windows the window
// thread's execution state, which stops idle sleep), a shutdown or log-off is
// answered no (WM_QUERYENDSESSION) with a reason Windows shows beside the window
// where it has ShutdownBlockReasonCreate (Windows Vista on; looked up by name, so
// the program still starts on Windows XP), and a suspend query is denied
// (PBT_APMQUERYSUSPEND, which only Windows XP sends). A closed lid on later Windows,
// a forced shutdown or a power cut cannot be refused.
#pragma once

#include "platform/SleepGuard.h"
#include "platform/win32/Win32SystemHeaders.h"

// The reason Windows shows for the refused shutdown.
constexpr wchar_t SHUTDOWN_REFUSAL_REASON[] = L"Writing the handset's firmware. Wait until the update has ended.";

class CShutdownRefusal
{
public:
    CShutdownRefusal() = default;
    ~CShutdownRefusal() { End(); }
    CShutdownRefusal(const CShutdownRefusal&) = delete;
    CShutdownRefusal& operator=(const CShutdownRefusal&) = delete;

    // On the window's thread: holds pGuard (null: none) and sets the reason on hWnd.
    void Begin(HWND hWnd, ISleepGuard* pGuard);
    // On the same thread; nothing when not begun or already ended.
    void End();
    bool IsActive() const { return m_hWnd != nullptr; }

    // The window procedure's answer to uMsg while active (FALSE to a shutdown query,
    // BROADCAST_QUERY_DENY to a suspend query); false when the message is not one
    // it refuses, or the refusal is not active: the window passes it on then.
    bool Answer(UINT uMsg, WPARAM wParam, LRESULT* plResult) const;

private:
    HWND m_hWnd = nullptr;
    ISleepGuard* m_pGuard = nullptr;
    bool m_bReasonSet = false;
};
