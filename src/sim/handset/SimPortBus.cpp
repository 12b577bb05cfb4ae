/*
 * Runs the in-process bus. Each endpoint owns a link of two bounded rings, one per direction,
 * guarded by one mutex, with four events that wake the waiting side after each change. The bus
 * state is shared by the bus and every endpoint and holds the clock and the list of attached
 * names. An endpoint joins that list on Attach; when destroyed it leaves the list and then cuts
 * its link. Connect looks a name, or the alias for the last attached endpoint, up in the list and
 * acquires that link for one port. Every wait measures elapsed time on the bus clock from a start
 * tick.
 */
#include "sim/handset/SimPortBus.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/LastError.h"

// The names on the bus: the attached endpoints' links in the order they attached.
struct CSimPortBus::BUS_STATE
{
    // Shared by every link, so a virtual clock drives the waits of the desktop and the handset
    // alike.
    std::shared_ptr<IClock> pClock;
    std::mutex csNames;
    // Weak pointers: the endpoint owns its link, and a port keeps it alive through the shared
    // pointer Connect gave it.
    std::vector<std::pair<std::string, std::weak_ptr<CSimPortLink>>> Attached;
    // Only ever incremented, so each endpoint's name differs from every earlier one on this bus;
    // the first is "sim:handset-1".
    DWORD dwNextNumber = 1;
};

namespace
{
class CSimEndpoint : public IHandsetEndpoint
{
public:
    // The link exists from here on, but the desktop can reach it only after Attach puts it in the
    // list.
    CSimEndpoint(std::shared_ptr<CSimPortBus::BUS_STATE> pState, std::string strName, size_t nQueueBytes)
        : m_pState(std::move(pState)), m_strName(std::move(strName)),
          m_pLink(std::make_shared<CSimPortLink>(nQueueBytes, m_pState->pClock))
    {
    }
    ~CSimEndpoint() override
    {
        {
            // The entry is removed before the cut, so no later Connect can find a link that is
            // about to fail; a port already holding it then fails with EIO.
            std::lock_guard<std::mutex> lock(m_pState->csNames);
            auto& attached = m_pState->Attached;
            // Removes every entry under this name, so an endpoint attached twice leaves nothing
            // behind.
            attached.erase(std::remove_if(attached.begin(), attached.end(),
                                          [&](const auto& entry) { return entry.first == m_strName; }),
                           attached.end());
        }
        m_pLink->Cut();
    }
    CSimEndpoint(const CSimEndpoint&) = delete;
    CSimEndpoint& operator=(const CSimEndpoint&) = delete;

    const std::string& Name() const override { return m_strName; }

    void Attach() override
    {
        std::lock_guard<std::mutex> lock(m_pState->csNames);
        // Appended, so the alias in Connect, which takes the back, follows the endpoint attached
        // most recently.
        m_pState->Attached.emplace_back(m_strName, m_pLink);
    }

    bool WaitForInput(DWORD dwRealMs) override { return m_pLink->WaitForInput(dwRealMs); }

    bool Receive(BYTE* pBuf, size_t nLen, size_t* pnRead) override
    {
        *pnRead = m_pLink->Receive(pBuf, nLen);
        // The link's receive has no failure path; a cut link just yields zero bytes, because Cut
        // emptied its queue.
        return true;
    }

    bool Send(const BYTE* pBuf, size_t nLen, DWORD dwRealMs) override { return m_pLink->Send(pBuf, nLen, dwRealMs); }

    void WaitUntilSentIsRead(DWORD dwRealMs) override { m_pLink->WaitUntilSentIsRead(dwRealMs); }

private:
    std::shared_ptr<CSimPortBus::BUS_STATE> m_pState;
    std::string m_strName;
    std::shared_ptr<CSimPortLink> m_pLink;
};
}

// ---- the queues ------------------------------------------------------------

size_t CSimPortLink::QUEUE::Put(const BYTE* pBuf, size_t nLen)
{
    // Copies in at most two pieces per wrap: first up to the end of the ring, then from index 0.
    // With 8 bytes, nHead 6 and nCount 1, the tail is 7, so one byte goes there, then up to 6 more
    // go at 0. Returns fewer than nLen once the ring is full.
    size_t nDone = 0;
    while (nDone < nLen && Room() > 0)
    {
        size_t nTail = (nHead + nCount) % Bytes.size();
        size_t nPiece = std::min({nLen - nDone, Room(), Bytes.size() - nTail});
        std::memcpy(Bytes.data() + nTail, pBuf + nDone, nPiece);
        nCount += nPiece;
        nDone += nPiece;
    }
    return nDone;
}

size_t CSimPortLink::QUEUE::Take(BYTE* pBuf, size_t nLen)
{
    size_t nDone = 0;
    while (nDone < nLen && nCount > 0)
    {
        // Each pass reads up to the end of the ring, then the modulo wraps the head to 0.
        size_t nPiece = std::min({nLen - nDone, nCount, Bytes.size() - nHead});
        std::memcpy(pBuf + nDone, Bytes.data() + nHead, nPiece);
        nHead = (nHead + nPiece) % Bytes.size();
        nCount -= nPiece;
        nDone += nPiece;
    }
    // An emptied ring restarts at 0, so the next Put writes one contiguous piece.
    if (nCount == 0)
        nHead = 0;
    return nDone;
}

CSimPortLink::CSimPortLink(size_t nQueueBytes, std::shared_ptr<IClock> pClock) : m_pClock(std::move(pClock))
{
    // A capacity of 0 becomes 1, because the ring's modulo by Bytes.size() needs a nonzero size.
    size_t nBytes = nQueueBytes > 0 ? nQueueBytes : 1;
    m_ToHandset.Bytes.resize(nBytes);
    m_ToDesktop.Bytes.resize(nBytes);
}

bool CSimPortLink::WaitFrom(CEvent& event, DWORD dwStart, DWORD dwLimitMs)
{
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
    DWORD dwElapsed = m_pClock->GetTickCount() - dwStart;
    if (dwElapsed >= dwLimitMs)
        return false;
    // True whether the event came or the rest ran out; the caller looks at the queue again, and
    // the next call finds the limit spent.
    m_pClock->WaitForEvent(event, dwLimitMs - dwElapsed);
    return true;
}

bool CSimPortLink::Put(QUEUE& queue, CEvent& room, CEvent& arrived, const BYTE* pBuf, size_t nLen, DWORD dwLimitMs,
                       size_t* pnDone)
{
    *pnDone = 0;
    // The limit counts from the last bytes that went in, not from the call, so a slow but steady
    // reader never times out.
    DWORD dwProgress = m_pClock->GetTickCount();
    for (;;)
    {
        size_t nPut;
        bool bRoom;
        {
            std::lock_guard<std::mutex> lock(m_csState);
            if (m_bCut)
            {
                SetLastErrorCondition(std::errc::io_error);
                return false;
            }
            // Done under the lock, so the cut check and the copy see one state; the event is set
            // only after the lock is dropped.
            nPut = queue.Put(pBuf + *pnDone, nLen - *pnDone);
            *pnDone += nPut;
            bRoom = queue.Room() > 0;
        }
        // The reader is woken only when bytes actually went in.
        if (nPut > 0)
        {
            dwProgress = m_pClock->GetTickCount();
            arrived.Set();
        }
        if (*pnDone == nLen)
            return true;
        // Full: wait for the other side to read, but never longer than the limit
        // without progress.
        if (!bRoom && !WaitFrom(room, dwProgress, dwLimitMs))
        {
            SetLastErrorCondition(std::errc::timed_out);
            return false;
        }
    }
}

// ---- the desktop's side ----------------------------------------------------

bool CSimPortLink::Acquire()
{
    std::lock_guard<std::mutex> lock(m_csState);
    if (m_bCut || m_bHeld)
    {
        // A cut wins over a hold in the error, so a departed handset reads as EIO even while a
        // port holds its link.
        SetLastErrorCondition(m_bCut ? std::errc::io_error : std::errc::device_or_resource_busy);
        return false;
    }
    m_bHeld = true;
    return true;
}

void CSimPortLink::Release()
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Clears the hold even after a cut, which needs no other cleanup; a later Acquire still fails
    // with EIO.
    m_bHeld = false;
}

bool CSimPortLink::Read(BYTE* pBuf, DWORD dwLen, DWORD dwTimeoutMs, DWORD* pdwRead)
{
    *pdwRead = 0;
    // The time-out counts from the call; each wake that finds nothing waits only for what is left.
    DWORD dwStart = m_pClock->GetTickCount();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_csState);
            if (m_bCut)
            {
                SetLastErrorCondition(std::errc::io_error);
                return false;
            }
            *pdwRead = static_cast<DWORD>(m_ToDesktop.Take(pBuf, dwLen));
        }
        if (*pdwRead > 0)
        {
            // Wakes a handset that is waiting in Send for room or in WaitUntilSentIsRead.
            m_DesktopTook.Set();
            return true;
        }
        // Running out of time with nothing is success with *pdwRead at 0, as a serial read
        // time-out is, not an error.
        if (!WaitFrom(m_ToDesktopArrived, dwStart, dwTimeoutMs))
            return true;
    }
}

bool CSimPortLink::Write(const BYTE* pBuf, DWORD dwLen, DWORD dwLimitMs, DWORD* pdwWritten)
{
    size_t nDone = 0;
    // The desktop fills the handset's queue, waits on the handset taking bytes, and wakes the
    // handset's WaitForInput.
    bool bOk = Put(m_ToHandset, m_HandsetTook, m_ToHandsetArrived, pBuf, dwLen, dwLimitMs, &nDone);
    *pdwWritten = static_cast<DWORD>(nDone);
    return bOk;
}

// ---- the handset's side ----------------------------------------------------

bool CSimPortLink::WaitForInput(DWORD dwRealMs)
{
    DWORD dwStart = m_pClock->GetTickCount();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_csState);
            // Looks only at the byte count; a cut has emptied the queue, so a cut link shows no
            // input.
            if (m_ToHandset.nCount > 0)
                return true;
        }
        if (!WaitFrom(m_ToHandsetArrived, dwStart, dwRealMs))
            return false;
    }
}

size_t CSimPortLink::Receive(BYTE* pBuf, size_t nLen)
{
    size_t nRead;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        nRead = m_ToHandset.Take(pBuf, nLen);
    }
    // Lets a desktop Write that stalled on a full queue try again.
    if (nRead > 0)
        m_HandsetTook.Set();
    return nRead;
}

bool CSimPortLink::Send(const BYTE* pBuf, size_t nLen, DWORD dwRealMs)
{
    size_t nDone = 0;
    // The byte count is dropped, because the endpoint reports only whether every byte went.
    return Put(m_ToDesktop, m_DesktopTook, m_ToDesktopArrived, pBuf, nLen, dwRealMs, &nDone);
}

void CSimPortLink::WaitUntilSentIsRead(DWORD dwRealMs)
{
    DWORD dwStart = m_pClock->GetTickCount();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_csState);
            // A cut counts as read: its queue was thrown away, so nothing more will be taken.
            if (m_bCut || m_ToDesktop.nCount == 0)
                return;
        }
        if (!WaitFrom(m_DesktopTook, dwStart, dwRealMs))
            return;
    }
}

void CSimPortLink::Cut()
{
    {
        std::lock_guard<std::mutex> lock(m_csState);
        m_bCut = true;
        // Unread bytes in both directions are dropped.
        m_ToHandset.nHead = m_ToHandset.nCount = 0;
        m_ToDesktop.nHead = m_ToDesktop.nCount = 0;
    }
    // All four events are set, so each waiter on either side wakes and looks at the state again
    // instead of waiting out its limit.
    m_ToHandsetArrived.Set();
    m_ToDesktopArrived.Set();
    m_HandsetTook.Set();
    m_DesktopTook.Set();
}

// ---- the bus ---------------------------------------------------------------

CSimPortBus::CSimPortBus(size_t nQueueBytes, IClock* pClock)
    : m_nQueueBytes(nQueueBytes), m_pState(std::make_shared<BUS_STATE>())
{
    // A given clock is wrapped with a deleter that does nothing: the caller owns it, and it must
    // outlive the bus and every link.
    if (pClock != nullptr)
        m_pState->pClock = std::shared_ptr<IClock>(pClock, [](IClock*) {});
    else
        m_pState->pClock = std::make_shared<CClock>(1);
}

std::unique_ptr<IHandsetEndpoint> CSimPortBus::OpenEndpoint()
{
    DWORD dwNumber;
    {
        std::lock_guard<std::mutex> lock(m_pState->csNames);
        // Only the number is taken under the lock; the new endpoint is not attached yet, so its
        // name is not in the list.
        dwNumber = m_pState->dwNextNumber++;
    }
    return std::make_unique<CSimEndpoint>(m_pState, SIM_PORT_NAME_PREFIX + std::to_string(dwNumber), m_nQueueBytes);
}

std::shared_ptr<CSimPortLink> CSimPortBus::Connect(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_pState->csNames);
    const auto& attached = m_pState->Attached;
    std::shared_ptr<CSimPortLink> pLink;
    // The exact alias picks the last attached entry; any other name must match an entry exactly.
    if (pszName != nullptr && std::strcmp(pszName, SIM_PORT_ALIAS) == 0)
    {
        if (!attached.empty())
            pLink = attached.back().second.lock();
    }
    else if (pszName != nullptr)
    {
        auto it = std::find_if(attached.begin(), attached.end(), [&](const auto& entry) { return entry.first == pszName; });
        if (it != attached.end())
            pLink = it->second.lock();
    }
    // A null name, an unknown name and an empty bus all give ENOENT.
    if (!pLink)
    {
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return nullptr;
    }
    // When Acquire refuses, it sets EBUSY or EIO itself.
    return pLink->Acquire() ? pLink : nullptr;
}
