/*
 * Maps port handles to bus links. Open connects by name through the bus, which acquires the link,
 * and records it with default time-outs. Read, Write and the time-out calls look the handle up
 * under the driver's lock, then act on the link outside it. Close and the destructor release each
 * link, so another port can acquire it. Handles count up from 1 and this driver never hands one
 * out twice.
 */
#include "sim/handset/SimPortDriver.h"


#include "common/LastError.h"

namespace
{
constexpr DWORD DEFAULT_READ_MS = 100;
// Each new port starts with these; Read uses only their ReadTotalTimeoutConstant.
const PORT_TIMEOUTS DEFAULT_TIMEOUTS = {0xFFFFFFFFu, 0, DEFAULT_READ_MS};
}

CSimPortDriver::CSimPortDriver(CSimPortBus& bus, DWORD dwWriteLimitMs) : m_Bus(bus), m_dwWriteLimitMs(dwWriteLimitMs)
{
}

CSimPortDriver::~CSimPortDriver()
{
    // Releases each link still held, so the handset's names can be opened again through another
    // driver on the same bus.
    std::lock_guard<std::mutex> lock(m_csPorts);
    for (auto& entry : m_Ports)
        entry.second.pLink->Release();
    m_Ports.clear();
}

PORT_HANDLE CSimPortDriver::Open(const char* pszName)
{
    // A null or empty name fails as missing before the bus is asked.
    if (pszName == nullptr || pszName[0] == '\0')
    {
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return INVALID_PORT;
    }
    std::shared_ptr<CSimPortLink> pLink = m_Bus.Connect(pszName);
    if (!pLink)
        return INVALID_PORT;
    std::lock_guard<std::mutex> lock(m_csPorts);
    // Each link the bus acquired is recorded, so Close or the destructor releases it.
    PORT_HANDLE hPort = m_hNext++;
    m_Ports[hPort] = OPEN_PORT{pLink, DEFAULT_TIMEOUTS};
    return hPort;
}

std::shared_ptr<CSimPortLink> CSimPortDriver::LinkOf(PORT_HANDLE hPort, DWORD* pdwReadMs)
{
    // The link is returned as a shared pointer copy, so a Close on another thread cannot free it
    // while the caller reads or writes outside the lock.
    std::lock_guard<std::mutex> lock(m_csPorts);
    auto it = m_Ports.find(hPort);
    if (it == m_Ports.end())
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return nullptr;
    }
    if (pdwReadMs != nullptr)
    {
        // A constant of 0 selects 100 ms, so a read on an empty link never returns at once; a
        // constant of 250 gives 250 ms.
        DWORD dwMs = it->second.Timeouts.ReadTotalTimeoutConstant;
        *pdwReadMs = dwMs == 0 ? DEFAULT_READ_MS : dwMs;
    }
    return it->second.pLink;
}

bool CSimPortDriver::Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead)
{
    if (pdwRead != nullptr)
        *pdwRead = 0;
    DWORD dwReadMs = DEFAULT_READ_MS;
    std::shared_ptr<CSimPortLink> pLink = LinkOf(hPort, &dwReadMs);
    // A bad handle and a null buffer or count all report EBADF.
    if (!pLink || pBuf == nullptr || pdwRead == nullptr)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    return pLink->Read(pBuf, dwLen, dwReadMs, pdwRead);
}

bool CSimPortDriver::Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    if (pdwWritten != nullptr)
        *pdwWritten = 0;
    std::shared_ptr<CSimPortLink> pLink = LinkOf(hPort, nullptr);
    // A null buffer is accepted only for a zero-length write.
    if (!pLink || (pBuf == nullptr && dwLen != 0) || pdwWritten == nullptr)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    // The write limit is the driver's, fixed at construction, not taken from the port's time-outs.
    return pLink->Write(pBuf, dwLen, m_dwWriteLimitMs, pdwWritten);
}

bool CSimPortDriver::GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts)
{
    std::lock_guard<std::mutex> lock(m_csPorts);
    auto it = m_Ports.find(hPort);
    if (it == m_Ports.end() || pTimeouts == nullptr)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    *pTimeouts = it->second.Timeouts;
    return true;
}

bool CSimPortDriver::SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts)
{
    std::lock_guard<std::mutex> lock(m_csPorts);
    auto it = m_Ports.find(hPort);
    if (it == m_Ports.end() || pTimeouts == nullptr)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    // Stored whole; only the read constant changes how Read behaves.
    it->second.Timeouts = *pTimeouts;
    return true;
}

void CSimPortDriver::Close(PORT_HANDLE hPort)
{
    std::shared_ptr<CSimPortLink> pLink;
    {
        std::lock_guard<std::mutex> lock(m_csPorts);
        auto it = m_Ports.find(hPort);
        // Closing an unknown or already closed handle does nothing.
        if (it == m_Ports.end())
            return;
        pLink = it->second.pLink;
        m_Ports.erase(it);
    }
    // Released outside the driver's lock, after the handle is gone from the map.
    pLink->Release();
}
