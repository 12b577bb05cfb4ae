#include "ui/win32/WindowWait.h"

#include "platform/Clock.h"

void RunWhileWindowWaits(HWND hwnd, IClock* pClock, const std::function<void()>& fnStep)
{
    HANDLE hDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (hwnd == nullptr || pClock == nullptr || hDone == nullptr)
    {
        if (hDone != nullptr)
            CloseHandle(hDone);
        fnStep();
        return;
    }

    // Marked waiting before it is shown: whoever sees the window appear sees it
    // waiting (a test's or driver's press then waits for the step to end instead of
    // being ignored).
    SetPropA(hwnd, WINDOW_WAITING_PROPERTY, reinterpret_cast<HANDLE>(1));
    if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    EnableWindow(hwnd, FALSE);
    HCURSOR hOldCursor = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));   // IDC_WAIT
    UpdateWindow(hwnd);

    std::thread step = StartClockThread(*pClock, [&fnStep, hDone] {
        fnStep();
        SetEvent(hDone);
    });

    bool bQuit = false;
    int nQuitCode = 0;
    while (MsgWaitForMultipleObjects(1, &hDone, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
            {
                bQuit = true;
                nQuitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // A message box of the step enables its owner when it closes: the page
        // stays disabled until the step is over.
        if (IsWindow(hwnd) && IsWindowEnabled(hwnd))
            EnableWindow(hwnd, FALSE);
    }
    JoinClockThread(*pClock, step);
    CloseHandle(hDone);

    if (IsWindow(hwnd))
    {
        RemovePropA(hwnd, WINDOW_WAITING_PROPERTY);
        EnableWindow(hwnd, TRUE);
    }
    SetCursor(hOldCursor);
    if (bQuit)
        PostQuitMessage(nQuitCode);
}
