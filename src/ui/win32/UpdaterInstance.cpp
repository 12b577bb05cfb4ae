/*
 * Lets only one updater run, through a named mutex and a named mapping of one DWORD next to it
 * that holds the holder's process id. Claim creates the mutex. If the mutex already exists or
 * cannot be opened, Claim reads the id through HolderOf, brings that process's window forward and
 * returns false. Otherwise it keeps the mutex and writes its own id into the mapping, and both
 * handles stay open until the destructor closes them. BringProcessWindowForward goes through the
 * top-level windows with EnumWindows and FindFrontWindow and stops at the first visible window of
 * the process.
 */
#include "ui/win32/UpdaterInstance.h"

#include "common/Trace.h"

namespace
{
std::string HolderNameOf(const char* pszName)
{
    // For example, "Local\VUQ.Updater" gives "Local\VUQ.Updater.Holder", in the same namespace as
    // the mutex.
    return std::string(pszName) + ".Holder";
}

struct WINDOW_SEARCH
{
    WIN_DWORD dwProcessId;
    HWND hFound;
};

BOOL CALLBACK FindFrontWindow(HWND hwnd, LPARAM lParam)
{
    WINDOW_SEARCH* pSearch = reinterpret_cast<WINDOW_SEARCH*>(lParam);
    WIN_DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwnd, &dwProcessId);
    // Returning TRUE skips windows of other processes and hidden windows, and the enumeration goes
    // on.
    if (dwProcessId != pSearch->dwProcessId || !IsWindowVisible(hwnd))
        return TRUE;
    pSearch->hFound = hwnd;
    // FALSE ends EnumWindows at the first match.
    return FALSE;
}
}

CUpdaterInstance::CUpdaterInstance(const char* pszName) : m_strName(pszName != nullptr ? pszName : UPDATER_INSTANCE_NAME)
{
}

CUpdaterInstance::~CUpdaterInstance()
{
    if (m_hHolder != nullptr)
        CloseHandle(m_hHolder);
    if (m_hMutex != nullptr)
        CloseHandle(m_hMutex);
}

bool CUpdaterInstance::Claim()
{
    // Once the mutex is held, later calls return true at once.
    if (m_hMutex != nullptr)
        return true;
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, m_strName.c_str());
    // GetLastError is read straight after CreateMutexA, before another call can overwrite it.
    WIN_DWORD dwError = GetLastError();
    // A mutex made by a process with other rights cannot be opened (access denied):
    // it is held all the same.
    bool bHeld = hMutex != nullptr ? dwError == ERROR_ALREADY_EXISTS : dwError == ERROR_ACCESS_DENIED;
    if (bHeld)
    {
        // The handle to the other process's mutex is not needed, so it is closed.
        if (hMutex != nullptr)
            CloseHandle(hMutex);
        DWORD dwHolder = HolderOf(m_strName.c_str());
        // An id of 0 means that nothing has been written yet, so no window is searched for.
        HWND hwnd = dwHolder != 0 ? BringProcessWindowForward(dwHolder) : nullptr;
        Trace(false, "another updater runs (process %u, window %s): this start ends", static_cast<unsigned>(dwHolder),
              hwnd != nullptr ? "brought forward" : "not found");
        return false;
    }
    // m_hMutex stays null, so the destructor has nothing to close and a later Claim tries again.
    if (hMutex == nullptr)
    {
        Trace(false, "the updater's name %s cannot be made (error %u): running unguarded", m_strName.c_str(),
              static_cast<unsigned>(dwError));
        return true;
    }
    m_hMutex = hMutex;

    // The holder's process id, for a later start to find this one's window.
    m_hHolder = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(WIN_DWORD),
                                   HolderNameOf(m_strName.c_str()).c_str());
    // A failed mapping does not undo the claim; a later start then reads holder 0.
    if (m_hHolder != nullptr)
    {
        void* pView = MapViewOfFile(m_hHolder, FILE_MAP_WRITE, 0, 0, sizeof(WIN_DWORD));
        if (pView != nullptr)
        {
            *static_cast<volatile WIN_DWORD*>(pView) = GetCurrentProcessId();
            UnmapViewOfFile(pView);
        }
    }
    return true;
}

DWORD CUpdaterInstance::HolderOf(const char* pszName)
{
    // A named mapping lasts only while some handle to it is open, so a holder that has ended gives
    // 0.
    HANDLE hHolder = OpenFileMappingA(FILE_MAP_READ, FALSE, HolderNameOf(pszName).c_str());
    if (hHolder == nullptr)
        return 0;
    DWORD dwHolder = 0;
    const void* pView = MapViewOfFile(hHolder, FILE_MAP_READ, 0, 0, sizeof(WIN_DWORD));
    if (pView != nullptr)
    {
        // The volatile read fetches the value that another process wrote.
        dwHolder = *static_cast<const volatile WIN_DWORD*>(pView);
        UnmapViewOfFile(pView);
    }
    CloseHandle(hHolder);
    return dwHolder;
}

HWND BringProcessWindowForward(DWORD dwProcessId)
{
    WINDOW_SEARCH search = {dwProcessId, nullptr};
    EnumWindows(&FindFrontWindow, reinterpret_cast<LPARAM>(&search));
    if (search.hFound == nullptr)
        return nullptr;
    // A minimised page hides the boxes it owns: it is restored, and the box it last
    // showed comes to the front in its place.
    HWND hOwner = GetAncestor(search.hFound, GA_ROOTOWNER);
    // When no root owner is found, the found window stands as its own owner.
    if (hOwner == nullptr)
        hOwner = search.hFound;
    if (IsIconic(hOwner))
        ShowWindow(hOwner, SW_RESTORE);
    HWND hFront = search.hFound;
    // Only when the found window is the owner is its last visible active popup preferred over it.
    if (hFront == hOwner)
    {
        HWND hPopup = GetLastActivePopup(hOwner);
        if (hPopup != nullptr && IsWindowVisible(hPopup))
            hFront = hPopup;
    }
    SetForegroundWindow(hFront);
    return hFront;
}
