// Calls of another thread of this program run on a window's own thread,
// synchronously: the caller waits until the window's thread has handled the call (a
// message box included, which the window's thread shows and owns). The window's
// thread never waits for the caller.
//
// A call travels as a registered window message whose lParam names a call record
// that the sending thread has entered in the program's table of calls in flight. The
// window runs a call only when its record is in that table, is addressed to that
// window and has not run yet, and only for a message sent from another thread; any
// other message of that number, and every other message number (WM_APP + 1
// included), runs nothing, whoever sends it.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"

#include <functional>

class CWindowThreadCall
{
public:
    // Called on the window's thread once its window exists.
    void Attach(HWND hwnd);
    // Runs fnCall on the window's thread: at once there (or when no window is
    // attached), else by a synchronous window message.
    void Run(const std::function<void()>& fnCall) const;

    // Runs fnCall on hwnd's thread (at once when called there). False when it did not
    // run: the window is gone or does not take calls.
    static bool RunOn(HWND hwnd, const std::function<void()>& fnCall);
    // For the window procedure of hwnd: true when the message is the call message
    // (handled: its call has run when it was one of ours, else nothing has run).
    static bool Dispatch(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The registered message that carries calls.
    static UINT Message();

private:
    HWND m_hWnd = nullptr;
    DWORD m_dwThreadId = 0;
};
