// Long steps of a page (the remote API's connection waits, closing the sync
// software) run on a thread of their own, so that the window thread keeps answering:
// the page that started the step stays on screen, disabled and with the wait cursor,
// until the step is over. The step's order and limits are its own; only the thread
// it runs on changes.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"

#include <functional>

class IClock;

// Runs fnStep on a thread started through pClock while this thread (hwnd's own)
// dispatches its messages. hwnd is shown if it is not on screen yet, disabled, and
// marked as waiting for the time of the step; then it is enabled again. A message box
// the step raises on hwnd's thread (CAppMessageBox) comes up in front of it. A quit
// message that arrives meanwhile is posted again once the step is over. With no
// window or no clock, the step runs on this thread.
void RunWhileWindowWaits(HWND hwnd, IClock* pClock, const std::function<void()>& fnStep);

// The window property that marks a window waiting for a step.
constexpr char WINDOW_WAITING_PROPERTY[] = "VUQ.WindowWaiting";

// True while hwnd waits for a step: its commands are ignored (a button pressed
// through a message, the close command) and it shows the wait cursor. Any thread,
// and other programs too (a test's driver).
inline bool IsWindowWaiting(HWND hwnd)
{
    return hwnd != nullptr && GetPropA(hwnd, WINDOW_WAITING_PROPERTY) != nullptr;
}
