// Finding and working the dialogs of a running wizard from another thread or another
// process, as a user would: the visible top-level windows of a thread, their texts,
// message boxes, buttons pressed and keys typed. Shared by the dialog tests (the
// wizard on a thread of the test program) and the wizard driver (the program in a
// process of its own).
//
// Buttons and keys go in as posted messages: a handler runs further pages modally,
// so a sent message would not return until they close.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"
#include "ui/win32/WindowWait.h"

#include <chrono>
#include <string>
#include <vector>

// Calls fnDone every 10 ms until it returns true or dwMs of real time have passed;
// true when it did.
template <typename FN>
bool WaitUntil(DWORD dwMs, FN fnDone)
{
    auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMs);
    for (;;)
    {
        if (fnDone())
            return true;
        if (std::chrono::steady_clock::now() >= tpEnd)
            return false;
        Sleep(10);
    }
}

// A window's text through WM_GETTEXT, which also reads the controls of another
// process (GetWindowText reads only their captions); empty after 5 s without an
// answer.
inline std::string WindowText(HWND hwnd)
{
    char szText[4096] = {};
    DWORD_PTR dwResult = 0;
    SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof(szText), reinterpret_cast<LPARAM>(szText), SMTO_ABORTIFHUNG, 5000,
                        &dwResult);
    return szText;
}

inline std::string ClassName(HWND hwnd)
{
    char szClass[64] = {};
    GetClassNameA(hwnd, szClass, sizeof(szClass));
    return szClass;
}

inline bool IsDialogWindow(HWND hwnd)
{
    return ClassName(hwnd) == "#32770";
}

// The text of a dialog's control; empty when the dialog has no such control.
inline std::string ItemText(HWND hDlg, int nId)
{
    HWND hItem = GetDlgItem(hDlg, nId);
    return hItem != nullptr ? WindowText(hItem) : std::string();
}

// A message box's text: its static control with the most text (the icon has none).
inline std::string MessageBoxText(HWND hBox)
{
    std::string strText;
    EnumChildWindows(
        hBox,
        [](HWND hChild, LPARAM lParam) CALLBACK -> BOOL {
            if (ClassName(hChild) == "Static")
            {
                std::string strChild = WindowText(hChild);
                std::string* pstrText = reinterpret_cast<std::string*>(lParam);
                if (strChild.size() > pstrText->size())
                    *pstrText = strChild;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&strText));
    return strText;
}

// A rich-edit 2.0 control of its own (hidden, read-only, disabled, as the pages'
// boxes are), for the renderer tests; the system's "RICHED20.DLL" is loaded and stays
// loaded. Null when it cannot be made.
inline HWND CreateLooseRichEdit()
{
    if (LoadLibraryA("RICHED20.DLL") == nullptr)
        return nullptr;
    return CreateWindowExA(0, "RichEdit20A", "", WS_POPUP | ES_MULTILINE | ES_READONLY | WS_DISABLED, 0, 0, 400,
                           300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// The text of a rich-edit control of this process, line breaks as "\n" (the
// request carries a pointer, so it reads no other process's control).
inline std::string RichEditText(HWND hRich)
{
    GETTEXTLENGTHEX length = {GTL_DEFAULT, CP_ACP};
    LRESULT nLen = SendMessageA(hRich, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    std::string strText(static_cast<size_t>(nLen) + 1, '\0');
    GETTEXTEX get = {};
    get.cb = static_cast<WIN_DWORD>(strText.size());
    get.flags = GT_DEFAULT;
    get.codepage = CP_ACP;
    LRESULT nGot =
        SendMessageA(hRich, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(strText.data()));
    strText.resize(static_cast<size_t>(nGot));
    for (char& cChar : strText)
        if (cChar == '\r')
            cChar = '\n';
    return strText;
}

// True when one of the dialog's static controls holds strPart.
inline bool HasStaticText(HWND hDlg, const std::string& strPart)
{
    struct SEARCH
    {
        const std::string* pstrPart;
        bool bFound;
    } search = {&strPart, false};
    EnumChildWindows(
        hDlg,
        [](HWND hChild, LPARAM lParam) CALLBACK -> BOOL {
            SEARCH* pSearch = reinterpret_cast<SEARCH*>(lParam);
            if (ClassName(hChild) == "Static" && WindowText(hChild).find(*pSearch->pstrPart) != std::string::npos)
                pSearch->bFound = true;
            return pSearch->bFound ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.bFound;
}

// The visible top-level windows of one thread.
inline std::vector<HWND> VisibleThreadWindows(DWORD dwThreadId)
{
    std::vector<HWND> windows;
    EnumThreadWindows(
        dwThreadId,
        [](HWND hwnd, LPARAM lParam) CALLBACK -> BOOL {
            if (IsWindowVisible(hwnd))
                reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The visible top-level windows of one process, whichever of its threads made them.
inline std::vector<HWND> VisibleProcessWindows(DWORD dwProcessId)
{
    struct SEARCH
    {
        DWORD dwProcessId;
        std::vector<HWND> windows;
    } search = {dwProcessId, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) CALLBACK -> BOOL {
            SEARCH* pSearch = reinterpret_cast<SEARCH*>(lParam);
            WIN_DWORD dwOwnerProcess = 0;
            GetWindowThreadProcessId(hwnd, &dwOwnerProcess);
            if (dwOwnerProcess == pSearch->dwProcessId && IsWindowVisible(hwnd))
                pSearch->windows.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

// True when hUpper lies above hLower in the z-order of the top-level windows.
inline bool IsAboveInZOrder(HWND hUpper, HWND hLower)
{
    for (HWND hwnd = GetWindow(hUpper, GW_HWNDNEXT); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
    {
        if (hwnd == hLower)
            return true;
    }
    return false;
}

// What keeps a box from being seen in front of the window it belongs to: empty when
// it is owned by hOwner, lies above it, is visible and is the active window of its
// thread (the keyboard goes to it); else the faults, separated by "; ".
inline std::string BoxPlacementFaults(HWND hBox, HWND hOwner)
{
    std::string strFaults;
    auto fnAdd = [&strFaults](const char* pszFault) {
        if (!strFaults.empty())
            strFaults += "; ";
        strFaults += pszFault;
    };
    if (GetWindow(hBox, GW_OWNER) != hOwner)
        fnAdd("not owned by the window");
    if (!IsAboveInZOrder(hBox, hOwner))
        fnAdd("not above the window");
    if (!IsWindowVisible(hBox))
        fnAdd("not visible");
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hBox, nullptr), &info) || info.hwndActive != hBox)
        fnAdd("not the active window");
    return strFaults;
}

// Presses a button of a dialog or message box (posted, see above). A page that waits
// for a long step takes no button, as a user sees it disabled: the press waits (up
// to 20 s) until the step is over.
inline void PressButton(HWND hDlg, int nId)
{
    WaitUntil(20000, [hDlg] { return !IsWindowWaiting(hDlg); });
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, nId)));
}

// Types a key into a dialog as the keyboard would: the key goes to the control that
// has the focus on the dialog's thread (the dialog itself when none has), so the
// dialog's modal loop sees it as the user's key.
inline void TypeKey(HWND hDlg, WPARAM wKey)
{
    WaitUntil(20000, [hDlg] { return !IsWindowWaiting(hDlg); });
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    HWND hTarget = hDlg;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hDlg, nullptr), &info) && info.hwndFocus != nullptr &&
        (info.hwndFocus == hDlg || IsChild(hDlg, info.hwndFocus)))
        hTarget = info.hwndFocus;
    UINT uScan = MapVirtualKeyA(static_cast<UINT>(wKey), 0);
    PostMessageA(hTarget, WM_KEYDOWN, wKey, static_cast<LPARAM>(1 | (uScan << 16)));
    PostMessageA(hTarget, WM_KEYUP, wKey, static_cast<LPARAM>(1 | (uScan << 16) | (3u << 30)));
}

// What is wrong with hPage while it waits for a long step: it must be on screen,
// disabled (within dwMs of the step's start) and answer a message sent from another
// thread within dwMs. Empty when nothing is.
inline std::string WaitingPageFaults(HWND hPage, DWORD dwMs)
{
    if (!WaitUntil(dwMs, [hPage] { return IsWindowEnabled(hPage) == FALSE; }))
        return "the page was not disabled for the wait";
    if (!IsWindowVisible(hPage))
        return "the page left the screen during the wait";
    DWORD_PTR dwResult = 0;
    if (SendMessageTimeoutA(hPage, WM_NULL, 0, 0, SMTO_NORMAL, dwMs, &dwResult) == 0)
        return "the page did not answer during the wait";
    return "";
}

// True when the window is still there and visible after dwMs of real time (checked
// throughout).
inline bool StaysOpen(HWND hwnd, DWORD dwMs)
{
    return !WaitUntil(dwMs, [hwnd] { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); });
}
