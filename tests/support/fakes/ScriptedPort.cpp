/*
 * Simulates a download port on the injected clock. Write adds accepted bytes to a pending buffer,
 * and TakeFrames cuts complete frames from it, recording each frame with the write sizes that
 * built it and queuing any reply scripted for that frame's index. Read then hands queued bytes out
 * one per call. A -1 in the queue, or an empty queue, makes Read sleep for the read time-out on
 * the clock and return true with zero bytes. One mutex guards all state, and the observers return
 * copies.
 */
#include "ScriptedPort.h"

#include "common/ByteOrder.h"

CScriptedPort::CScriptedPort(IClock& clock) : m_Clock(clock)
{
}

void CScriptedPort::ReplyAfterFrame(int nFrame, const std::string& strBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Scripts for the same frame join in call order. A frame is looked up only when it completes,
    // so a reply scripted for a frame already received is never queued.
    m_FrameReplies[nFrame] += strBytes;
}

void CScriptedPort::QueueReply(const std::string& strBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // The bytes go behind anything already queued, including silences.
    for (char c : strBytes)
        m_Queue.push_back(static_cast<BYTE>(c));
}

void CScriptedPort::QueueSilence(int nCount)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Each -1 is used up by exactly one read.
    for (int i = 0; i < nCount; ++i)
        m_Queue.push_back(-1);
}

void CScriptedPort::FailOpens(int nFirst, int nCount)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nOpenFailFirst = nFirst;
    m_nOpenFailCount = nCount;
}

void CScriptedPort::FailWrite(int nFrame, int nWrite, WRITE_FAULT fault)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_WriteFaults[{nFrame, nWrite}] = fault;
}

void CScriptedPort::SetInitialTimeouts(const PORT_TIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Timeouts = timeouts;
}

PORT_HANDLE CScriptedPort::Open(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // The attempt is counted, named and timed even when it then fails.
    int nAttempt = m_nOpenAttempts++;
    m_OpenNames.emplace_back(pszName);
    m_OpenTicks.push_back(m_Clock.GetTickCount());
    // FailOpens(1, 2) fails attempts 1 and 2, while 0 and 3 succeed. A count of -1 fails every
    // attempt from nFirst on. The defaults (0, 0) fail none.
    bool bFail = nAttempt >= m_nOpenFailFirst &&
                 (m_nOpenFailCount < 0 || nAttempt < m_nOpenFailFirst + m_nOpenFailCount);
    if (bFail)
        return INVALID_PORT;
    // Handles start at 100 and are never reused.
    PORT_HANDLE hPort = m_hNext++;
    m_Open.insert(hPort);
    return hPort;
}

bool CScriptedPort::Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead)
{
    DWORD dwWaitMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        *pdwRead = 0;
        // The time-outs are recorded before the checks, so ReadCount also counts reads on closed
        // handles and reads of length zero.
        m_ReadTimeouts.push_back(m_Timeouts);
        if (m_Open.count(hPort) == 0 || dwLen == 0)
            return false;
        // A queued byte goes out alone, one byte per call whatever dwLen is.
        if (!m_Queue.empty() && m_Queue.front() >= 0)
        {
            pBuf[0] = static_cast<BYTE>(m_Queue.front());
            m_Queue.pop_front();
            *pdwRead = 1;
            return true;
        }
        // This pops a scripted silence, so it is used up by this read.
        if (!m_Queue.empty())
            m_Queue.pop_front();
        // Nothing arrives: the read returns after its time-out (100 ms when none is set,
        // standing in for a port that would otherwise block).
        dwWaitMs = m_Timeouts.ReadTotalTimeoutConstant != 0 ? m_Timeouts.ReadTotalTimeoutConstant : 100;
    }
    // The sleep happens outside the lock, so writers and other callers are not blocked while the
    // test clock advances.
    m_Clock.Sleep(dwWaitMs);
    // A timed-out read is a success with zero bytes, not an error.
    return true;
}

bool CScriptedPort::Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    std::lock_guard<std::mutex> lock(m_csState);
    *pdwWritten = 0;
    if (m_Open.count(hPort) == 0)
        return false;
    // A write on a closed handle is not recorded.
    m_WriteSizes.push_back(dwLen);
    // The frame index is the number of frames already completed, and nWrite counts writes since
    // the last completed frame. Together they form the key FailWrite set.
    int nFrame = static_cast<int>(m_Frames.size());
    int nWrite = static_cast<int>(m_CurrentFrameWrites.size());
    m_CurrentFrameWrites.push_back(dwLen);
    DWORD dwOut = dwLen;
    bool bOk = true;
    auto it = m_WriteFaults.find({nFrame, nWrite});
    if (it != m_WriteFaults.end())
    {
        bOk = it->second.bOk;
        // The count is clamped to dwLen, and only that many leading bytes enter the pending
        // buffer. For example, the fault {false, 3} on an 8-byte write keeps 3 bytes, reports 3,
        // and returns false.
        dwOut = it->second.dwWritten < dwLen ? it->second.dwWritten : dwLen;
    }
    m_Pending.insert(m_Pending.end(), pBuf, pBuf + dwOut);
    *pdwWritten = dwOut;
    // Frames are cut even when the write reports failure, because the accepted bytes are already
    // pending.
    TakeFrames();
    return bOk;
}

void CScriptedPort::TakeFrames()
{
    while (m_Pending.size() >= 8)
    {
        // The header is a little-endian command followed by a little-endian size. The size counts
        // the whole frame, including the 8-byte header and the 2-byte checksum, so 10 is the
        // smallest.
        DWORD dwSize = ReadLE32(m_Pending.data() + 4);
        // A size below 10 stops cutting, and those bytes stay pending.
        if (dwSize < 10 || m_Pending.size() < dwSize)
            return;
        RECEIVED_FRAME frame;
        frame.dwCommand = ReadLE32(m_Pending.data());
        frame.dwSize = dwSize;
        // A size of 14 gives payload bytes 8 to 11 and a checksum at bytes 12 and 13.
        frame.payload.assign(m_Pending.begin() + 8, m_Pending.begin() + (dwSize - 2));
        frame.wChecksum = ReadLE16(m_Pending.data() + dwSize - 2);
        WORD wSum = 0;
        for (BYTE by : frame.payload)
            wSum = static_cast<WORD>(wSum + by);
        frame.bChecksumOk = wSum == frame.wChecksum;
        // Bytes left after the frame begin the next one.
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + dwSize);
        int nIndex = static_cast<int>(m_Frames.size());
        m_Frames.push_back(std::move(frame));
        // The current write was already added to the list, so a write that completes one frame and
        // starts the next counts wholly toward the completed one.
        m_FrameWriteSizes.push_back(m_CurrentFrameWrites);
        m_CurrentFrameWrites.clear();
        // The reply is queued inside the Write that completed the frame, so the next Read can see
        // it.
        auto it = m_FrameReplies.find(nIndex);
        if (it != m_FrameReplies.end())
            for (char c : it->second)
                m_Queue.push_back(static_cast<BYTE>(c));
    }
}

bool CScriptedPort::GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts)
{
    std::lock_guard<std::mutex> lock(m_csState);
    if (m_Open.count(hPort) == 0)
        return false;
    *pTimeouts = m_Timeouts;
    return true;
}

bool CScriptedPort::SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts)
{
    std::lock_guard<std::mutex> lock(m_csState);
    if (m_Open.count(hPort) == 0)
        return false;
    // Setting them through any open handle changes what every later read waits for.
    m_Timeouts = *pTimeouts;
    return true;
}

void CScriptedPort::Close(PORT_HANDLE hPort)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Closing a handle that is not open does nothing.
    m_Open.erase(hPort);
}

std::vector<RECEIVED_FRAME> CScriptedPort::Frames()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Frames;
}

std::vector<DWORD> CScriptedPort::WriteSizes()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_WriteSizes;
}

std::vector<std::vector<DWORD>> CScriptedPort::FrameWriteSizes()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_FrameWriteSizes;
}

std::vector<std::string> CScriptedPort::OpenNames()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_OpenNames;
}

std::vector<DWORD> CScriptedPort::OpenTicks()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_OpenTicks;
}

int CScriptedPort::OpenHandleCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return static_cast<int>(m_Open.size());
}

int CScriptedPort::ReadCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return static_cast<int>(m_ReadTimeouts.size());
}

std::vector<PORT_TIMEOUTS> CScriptedPort::ReadTimeouts()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_ReadTimeouts;
}

PORT_TIMEOUTS CScriptedPort::CurrentTimeouts()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Timeouts;
}

size_t CScriptedPort::PendingReplyBytes()
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Scripted silences count as entries here too.
    return m_Queue.size();
}
