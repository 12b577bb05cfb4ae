/*
 * Stands in for a port driver: either an in-memory download port, or a recorder in front of
 * another driver. All recorded state sits under m_csState, and the lock is released around every
 * call into the inner driver. On the in-memory path, Write records the call, applies any scripted
 * fault and appends the bytes that went out to m_Pending. TakeFrames then cuts completed frames
 * from those bytes and queues each frame's scripted reply. Read hands that reply back one byte per
 * call. Fault scripts are keyed by open attempt, by write call index or by (frame, write within
 * frame).
 */
#include "FakePortDriver.h"

#include <chrono>
#include <thread>

#include "common/ByteOrder.h"
#include "common/LastError.h"

CFakePortDriver::CFakePortDriver()
{
}

CFakePortDriver::CFakePortDriver(IClock& clock) : m_pClock(&clock)
{
}

CFakePortDriver::CFakePortDriver(IPortDriver& driver) : m_pInner(&driver)
{
}

// Uses += so several calls for the same frame concatenate. The reply is queued only when
// TakeFrames completes frame nFrame, so scripting a frame that has already been received does
// nothing.
void CFakePortDriver::ReplyAfterFrame(int nFrame, const std::string& strBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_FrameReplies[nFrame] += strBytes;
}

void CFakePortDriver::QueueReply(const std::string& strBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    for (char c : strBytes)
        m_Queue.push_back(static_cast<BYTE>(c));
}

// Each -1 entry is used up by exactly one read that returns no bytes.
void CFakePortDriver::QueueSilence(int nCount)
{
    std::lock_guard<std::mutex> lock(m_csState);
    for (int i = 0; i < nCount; ++i)
        m_Queue.push_back(-1);
}

void CFakePortDriver::SetInitialTimeouts(const PORT_TIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Timeouts = timeouts;
}

void CFakePortDriver::FailOpens(int nFirst, int nCount)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nOpenFailFirst = nFirst;
    m_nOpenFailCount = nCount;
}

// Counts from the attempts made so far: after 3 opens, FailNextOpens(2) fails attempts 3 and 4.
void CFakePortDriver::FailNextOpens(int nCount)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nOpenFailFirst = m_nOpenAttempts;
    m_nOpenFailCount = nCount;
}

void CFakePortDriver::FailWrite(int nFrame, int nWrite, WRITE_FAULT fault)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_WriteFaults[{nFrame, nWrite}] = fault;
}

void CFakePortDriver::FailWriteCall(int nCall, WRITE_FAULT fault)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_CallFaults[nCall] = fault;
}

void CFakePortDriver::SetReadsFail(bool bFail)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bReadsFail = bFail;
}

void CFakePortDriver::DelayFirstClose(DWORD dwMs)
{
    // No lock is needed here because the field is atomic.
    m_dwFirstCloseDelayMs = dwMs;
}

void CFakePortDriver::OnClose(std::function<void(PORT_HANDLE)> onClose)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_OnClose = std::move(onClose);
}

bool CFakePortDriver::OpenFails(int nAttempt) const
{
    // With FailOpens(2, 3), attempts 2, 3 and 4 fail. A count of -1 fails every attempt from 2 on,
    // and a count of 0 fails none.
    return nAttempt >= m_nOpenFailFirst && (m_nOpenFailCount < 0 || nAttempt < m_nOpenFailFirst + m_nOpenFailCount);
}

PORT_HANDLE CFakePortDriver::Open(const char* pszName)
{
    {
        std::lock_guard<std::mutex> lock(m_csState);
        // The attempt, its name and its tick are recorded before the failure check, so failed and
        // passed-through opens are counted too.
        int nAttempt = m_nOpenAttempts++;
        m_OpenNames.emplace_back(pszName);
        m_OpenTicks.push_back(m_pClock != nullptr ? m_pClock->GetTickCount() : 0);
        if (OpenFails(nAttempt))
        {
            SetLastErrorCondition(std::errc::no_such_file_or_directory);
            return INVALID_PORT;
        }
        if (m_pInner == nullptr)
        {
            // Handles start at 100 and only grow, so a closed handle is never handed out again.
            PORT_HANDLE hPort = m_hNext++;
            m_Open.insert(hPort);
            return hPort;
        }
    }
    // The other driver's open may wait for the device: no lock held meanwhile.
    return m_pInner->Open(pszName);
}

bool CFakePortDriver::Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead)
{
    DWORD dwWaitMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        // Counted before any check, so failed reads count too.
        ++m_nReads;
        *pdwRead = 0;
        if (m_bReadsFail)
        {
            SetLastErrorCondition(std::errc::io_error);
            return false;
        }
        if (m_pInner == nullptr)
        {
            m_ReadTimeouts.push_back(m_Timeouts);
            // Fails for a handle that is not open or for a zero-length buffer.
            if (m_Open.count(hPort) == 0 || dwLen == 0)
                return false;
            // At most one queued byte is handed out per call, whatever dwLen is.
            if (!m_Queue.empty() && m_Queue.front() >= 0)
            {
                pBuf[0] = static_cast<BYTE>(m_Queue.front());
                m_Queue.pop_front();
                *pdwRead = 1;
                return true;
            }
            // Drops a silence marker. An empty queue also ends up here, as a read of nothing.
            if (!m_Queue.empty())
                m_Queue.pop_front();
            // Nothing arrives: the read returns after its time-out (100 ms when none is
            // set, standing in for a port that would otherwise block).
            dwWaitMs = m_Timeouts.ReadTotalTimeoutConstant != 0 ? m_Timeouts.ReadTotalTimeoutConstant : 100;
        }
    }
    if (m_pInner != nullptr)
        return m_pInner->Read(hPort, pBuf, dwLen, pdwRead);
    // Without a clock the empty read returns at once, still true with zero bytes.
    if (m_pClock != nullptr)
        m_pClock->Sleep(dwWaitMs);
    return true;
}

bool CFakePortDriver::Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    std::unique_lock<std::mutex> lock(m_csState);
    *pdwWritten = 0;
    if (m_pInner == nullptr && m_Open.count(hPort) == 0)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    // The call index is taken only for handles that pass the check above. Faulted calls use up
    // their index.
    int nCall = m_nWriteCalls++;
    m_WriteSizes.push_back(dwLen);
    // The frame index is the number of frames completed so far. The write index is the position
    // within the frame being assembled.
    int nFrame = static_cast<int>(m_Frames.size());
    int nWrite = static_cast<int>(m_CurrentFrameWrites.size());
    m_CurrentFrameWrites.push_back(dwLen);
    DWORD dwOut = dwLen;
    bool bOk = true;
    bool bFault = false;
    auto itFrame = m_WriteFaults.find({nFrame, nWrite});
    auto itCall = m_CallFaults.find(nCall);
    // A per-call fault wins when both kinds match.
    const WRITE_FAULT* pFault = itCall != m_CallFaults.end()     ? &itCall->second
                                : itFrame != m_WriteFaults.end() ? &itFrame->second
                                                                 : nullptr;
    if (pFault != nullptr)
    {
        bFault = true;
        bOk = pFault->bOk;
        // A fault can only shorten the write. For example, a fault of 50 bytes on a 20-byte write
        // gives 20.
        dwOut = pFault->dwWritten < dwLen ? pFault->dwWritten : dwLen;
    }
    // A faulted write never reaches the inner driver. Only the clamped bytes are recorded.
    if (m_pInner != nullptr && !bFault)
    {
        // Unlocked so other calls, such as Close from another thread, can proceed while the inner
        // write runs.
        lock.unlock();
        bOk = m_pInner->Write(hPort, pBuf, dwLen, pdwWritten);
        lock.lock();
        m_WrittenPieces.emplace_back(pBuf, pBuf + *pdwWritten);
        return bOk;
    }
    m_WrittenPieces.emplace_back(pBuf, pBuf + dwOut);
    *pdwWritten = dwOut;
    if (m_pInner == nullptr)
    {
        // Only bytes that went out feed framing, so after a short write the frame stays incomplete
        // until the rest is written.
        m_Pending.insert(m_Pending.end(), pBuf, pBuf + dwOut);
        TakeFrames();
    }
    if (!bOk)
        SetLastErrorCondition(std::errc::io_error);
    return bOk;
}

void CFakePortDriver::TakeFrames()
{
    // Layout: a 4-byte command, a 4-byte little-endian size that covers the whole frame, the
    // payload, and a 2-byte checksum. A size of 14 gives payload bytes 8..11 and the checksum at
    // bytes 12..13.
    while (m_Pending.size() >= 8)
    {
        DWORD dwSize = ReadLE32(m_Pending.data() + 4);
        // A size below 10 or a frame still missing bytes stops cutting. Its bytes stay in
        // m_Pending.
        if (dwSize < 10 || m_Pending.size() < dwSize)
            return;
        RECEIVED_FRAME frame;
        frame.dwCommand = ReadLE32(m_Pending.data());
        frame.dwSize = dwSize;
        frame.payload.assign(m_Pending.begin() + 8, m_Pending.begin() + (dwSize - 2));
        frame.wChecksum = ReadLE16(m_Pending.data() + dwSize - 2);
        // The checksum is a 16-bit wrapping sum of the payload bytes only: {0xFF, 0x02} sums to
        // 0x0101.
        WORD wSum = 0;
        for (BYTE by : frame.payload)
            wSum = static_cast<WORD>(wSum + by);
        frame.bChecksumOk = wSum == frame.wChecksum;
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + dwSize);
        int nIndex = static_cast<int>(m_Frames.size());
        m_Frames.push_back(std::move(frame));
        // The sizes of the writes since the previous frame go to this frame. A write that
        // completes one frame and starts the next counts only for the first, and a second frame
        // cut from the same write gets an empty list.
        m_FrameWriteSizes.push_back(m_CurrentFrameWrites);
        m_CurrentFrameWrites.clear();
        auto it = m_FrameReplies.find(nIndex);
        if (it != m_FrameReplies.end())
            for (char c : it->second)
                m_Queue.push_back(static_cast<BYTE>(c));
    }
}

bool CFakePortDriver::GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts)
{
    // Passes through without taking the lock.
    if (m_pInner != nullptr)
        return m_pInner->GetTimeouts(hPort, pTimeouts);
    std::lock_guard<std::mutex> lock(m_csState);
    if (m_Open.count(hPort) == 0)
        return false;
    *pTimeouts = m_Timeouts;
    return true;
}

bool CFakePortDriver::SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts)
{
    if (m_pInner != nullptr)
        return m_pInner->SetTimeouts(hPort, pTimeouts);
    std::lock_guard<std::mutex> lock(m_csState);
    if (m_Open.count(hPort) == 0)
        return false;
    m_Timeouts = *pTimeouts;
    return true;
}

void CFakePortDriver::Close(PORT_HANDLE hPort)
{
    // The handler is copied under the lock and called outside it, so it may call back into the
    // driver.
    std::function<void(PORT_HANDLE)> onClose;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        onClose = m_OnClose;
    }
    if (onClose)
        onClose(hPort);
    DWORD dwDelayMs = m_dwFirstCloseDelayMs.load();
    // m_bFirstClose is cleared only when a delay is set. This makes the first close after
    // DelayFirstClose the one that waits.
    if (dwDelayMs != 0 && m_bFirstClose.exchange(false))
    {
        // Signalled before sleeping, so a waiting test thread can act while this close is still
        // under way.
        m_FirstCloseStarted.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(dwDelayMs));
    }
    {
        std::lock_guard<std::mutex> lock(m_csState);
        // The handle is recorded in pass-through mode as well. There the erase finds nothing.
        m_Closed.push_back(hPort);
        m_Open.erase(hPort);
    }
    if (m_pInner != nullptr)
        m_pInner->Close(hPort);
}

std::vector<std::string> CFakePortDriver::OpenNames()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_OpenNames;
}

int CFakePortDriver::OpenCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nOpenAttempts;
}

std::vector<DWORD> CFakePortDriver::OpenTicks()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_OpenTicks;
}

std::vector<PORT_HANDLE> CFakePortDriver::ClosedHandles()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Closed;
}

int CFakePortDriver::OpenHandleCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return static_cast<int>(m_Open.size());
}

std::vector<DWORD> CFakePortDriver::WriteSizes()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_WriteSizes;
}

std::vector<std::vector<BYTE>> CFakePortDriver::WrittenPieces()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_WrittenPieces;
}

void CFakePortDriver::ClearWrites()
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_WriteSizes.clear();
    m_WrittenPieces.clear();
}

std::vector<RECEIVED_FRAME> CFakePortDriver::Frames()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Frames;
}

std::vector<std::vector<DWORD>> CFakePortDriver::FrameWriteSizes()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_FrameWriteSizes;
}

int CFakePortDriver::ReadCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nReads;
}

std::vector<PORT_TIMEOUTS> CFakePortDriver::ReadTimeouts()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_ReadTimeouts;
}

PORT_TIMEOUTS CFakePortDriver::CurrentTimeouts()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Timeouts;
}

size_t CFakePortDriver::PendingReplyBytes()
{
    // Silence markers count as entries here.
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Queue.size();
}
