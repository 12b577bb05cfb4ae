/*
 * Simulates the desktop's top-level windows as a map from handle to class and refusal flag,
 * together with the sync manager's named event. The public set-up calls and the interface calls
 * take the shared host-state mutex themselves. The *Locked calls expect the caller to hold it
 * already, as CSimHostState does when it starts or quits the sync software. Handles come from a
 * counter starting at 0x100 and are not reused after a window is erased.
 */
#include "sim/desk/SimDesktopWindows.h"

#include <cstring>
#include <system_error>

#include "common/LastError.h"

// When the class already has a window, only its refusal flag changes and no new handle is made,
// which keeps one window per class.
void CSimDesktopWindows::AddWindow(const char* pszClass, bool bRefusesClose)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    for (auto& [hWnd, window] : m_Windows)
    {
        if (window.strClass == pszClass)
        {
            window.bRefusesClose = bRefusesClose;
            return;
        }
    }
    m_Windows[m_hNextWindow++] = {pszClass, bRefusesClose};
}

// Changes every window of the class; when there is none, nothing is added.
void CSimDesktopWindows::SetWindowRefusesClose(const char* pszClass, bool bRefuses)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    for (auto& [hWnd, window] : m_Windows)
        if (window.strClass == pszClass)
            window.bRefusesClose = bRefuses;
}

bool CSimDesktopWindows::HasWindow(const char* pszClass)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    for (const auto& [hWnd, window] : m_Windows)
        if (window.strClass == pszClass)
            return true;
    return false;
}

std::vector<DWORD> CSimDesktopWindows::CloseTimeouts()
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return m_CloseTimeouts;
}

void CSimDesktopWindows::SetManagerEvent(bool bExists)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_bManagerEvent = bExists;
}

bool CSimDesktopWindows::HasManagerEvent()
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return m_bManagerEvent;
}

// An existing window keeps its refusal flag; only a missing class gets a new window, and that
// window yields to the close.
void CSimDesktopWindows::EnsureWindowLocked(const char* pszClass)
{
    for (const auto& [hWnd, window] : m_Windows)
        if (window.strClass == pszClass)
            return;
    m_Windows[m_hNextWindow++] = {pszClass, false};
}

void CSimDesktopWindows::CloseYieldingWindowsLocked()
{
    // erase returns the next iterator, so the loop advances either way without touching an erased
    // entry.
    for (auto it = m_Windows.begin(); it != m_Windows.end();)
        it = it->second.bRefusesClose ? std::next(it) : m_Windows.erase(it);
}

void CSimDesktopWindows::SetManagerEventLocked(bool bExists)
{
    m_bManagerEvent = bExists;
}

WINDOW_HANDLE CSimDesktopWindows::FindWindowByClass(const char* pszClass)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("FindWindow ") + pszClass);
    for (const auto& [hWnd, window] : m_Windows)
        if (window.strClass == pszClass)
            return hWnd;
    // 0 means no window, since handles start at 0x100.
    return 0;
}

bool CSimDesktopWindows::SendCloseWithTimeout(WINDOW_HANDLE hWnd, DWORD dwTimeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(m_pState->Mutex());
        auto it = m_Windows.find(hWnd);
        m_pState->Record("SendClose " + (it != m_Windows.end() ? it->second.strClass : std::string("<none>")));
        // The time-out is logged even for an unknown handle, so CloseTimeouts holds one entry per
        // close sent.
        m_CloseTimeouts.push_back(dwTimeoutMs);
        if (it == m_Windows.end())
        {
            SetLastErrorCondition(std::errc::invalid_argument);
            return false;
        }
        if (!it->second.bRefusesClose)
        {
            m_Windows.erase(it);
            return true;
        }
    }
    // A window that does not handle the message keeps the sender waiting its time-out.
    if (m_pClock != nullptr)
        m_pClock->Sleep(dwTimeoutMs);
    // The lock is released before the sleep, so other calls on the shared host state are not
    // blocked while a refusing window spends the time-out; without a clock the failure comes at
    // once.
    SetLastErrorCondition(std::errc::timed_out);
    return false;
}

bool CSimDesktopWindows::OpenNamedEvent(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("OpenNamedEvent ") + pszName);
    // Succeeds only when the manager event exists and the name matches SIM_MANAGER_EVENT exactly;
    // any other name fails as if it did not exist.
    if (m_bManagerEvent && std::strcmp(pszName, SIM_MANAGER_EVENT) == 0)
        return true;
    SetLastErrorCondition(std::errc::no_such_file_or_directory);
    return false;
}
