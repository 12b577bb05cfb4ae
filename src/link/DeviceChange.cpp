#include "link/DeviceChange.h"

#include <chrono>

#include "common/Trace.h"

CDeviceChangeHandler::CDeviceChangeHandler(CDownloader& downloader) : m_Downloader(downloader)
{
}

CDeviceChangeHandler::~CDeviceChangeHandler()
{
    StopCheck();
}

bool CDeviceChangeHandler::HandleArrival(const char* pszName)
{
    Trace(false, "WindowProc : message == WM_DEVICECHANGE");
    if (pszName == nullptr)
        return false;
    Trace(false, "WindowProc : wParam == DBT_DEVICEARRIVAL && lParam!=0");
    // A newer arrival replaces whatever was being checked.
    StopCheck();
    m_Downloader.AddUSB(pszName);
    // No check thread runs now, so only this thread changes the port's name.
    if (m_Downloader.m_PortInfo[0].FileName[0] == '\0' || m_Downloader.GetPlatform().pPortDriver == nullptr)
    {
        // A refused name: the check fails at once, nothing to check further.
        m_Downloader.CheckUSBConnection(0, 1, nullptr);
        m_Downloader.RemoveUSB(pszName);
        return false;
    }
    // Only the first open attempt runs here; its pause and any further attempts
    // run on the check's thread, so the caller's window answers meanwhile.
    OPEN_PROBE first = m_Downloader.ProbeUSB(pszName);
    std::lock_guard<std::mutex> lock(m_csCheck);
    m_StopCheck.Reset();
    m_CheckDone.Reset();
    m_CheckThread = StartClockThread(*m_Downloader.GetPlatform().pClock,
                                     [this, first, strName = std::string(pszName)] { RunCheck(first, strName); });
    return first.bOpened;
}

void CDeviceChangeHandler::RunCheck(OPEN_PROBE first, std::string strName)
{
    bool bOpened = m_Downloader.CheckUSBConnection(0, CHECK_ATTEMPTS, &m_StopCheck, &first);
    // A check stopped by a removal or a newer arrival signals nothing: its port is
    // gone or replaced.
    if (!m_StopCheck.IsSignalled())
    {
        if (bOpened)
            m_Downloader.m_PortInfo[0].hArrivalEvent->Set();
        else
            m_Downloader.RemoveUSB(strName.c_str());
    }
    m_CheckDone.Set();
}

void CDeviceChangeHandler::StopCheck()
{
    std::lock_guard<std::mutex> lock(m_csCheck);
    if (!m_CheckThread.joinable())
        return;
    // The check ends within one open attempt: its pause is a wait on this event.
    m_StopCheck.Set();
    JoinClockThread(*m_Downloader.GetPlatform().pClock, m_CheckThread);
}

bool CDeviceChangeHandler::IsChecking()
{
    return !m_CheckDone.IsSignalled();
}

bool CDeviceChangeHandler::WaitForCheck(DWORD dwRealMs)
{
    return m_CheckDone.WaitReal(std::chrono::milliseconds(dwRealMs), false) == EVENT_SIGNALLED;
}

bool CDeviceChangeHandler::HandleRemoval(const char* pszName)
{
    Trace(false, "WindowProc : message == WM_DEVICECHANGE");
    if (pszName == nullptr)
        return false;
    Trace(false, "WindowProc : wParam == DBT_DEVICEREMOVECOMPLETE && lParam!=0");
    StopCheck();
    m_Downloader.RemoveUSB(pszName);
    m_Downloader.m_PortInfo[0].hRemovalEvent->Set();
    return false;
}

void CDeviceChangeHandler::OnDeviceArrival(const char* pszName)
{
    HandleArrival(pszName);
}

void CDeviceChangeHandler::OnDeviceRemoval(const char* pszName)
{
    HandleRemoval(pszName);
}
