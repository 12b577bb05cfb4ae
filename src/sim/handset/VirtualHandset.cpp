#include "sim/handset/VirtualHandset.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/ByteOrder.h"
#include "common/Sha256.h"
#include "common/Trace.h"

namespace
{
constexpr DWORD HEADER_SIZE = 116;
constexpr DWORD FLAG_OS_BIT = 0x001;
constexpr DWORD FLAG_BL_BIT = 0x002;
constexpr DWORD FLAG_UD_BIT = 0x004;
constexpr DWORD FLAG_VN_BIT = 0x008;
constexpr DWORD FLAG_EB_BIT = 0x010;
constexpr DWORD FLAG_MODULE = 0x100;
constexpr DWORD OEM_BLOCK_BYTES = 33280;
constexpr DWORD CLOSING_FRAME_COMMAND = 57;
constexpr DWORD POLL_MS = 20;
constexpr DWORD QUIET_MS = 50;
// How long a reply may wait for the desktop to make room for it.
constexpr DWORD SEND_LIMIT_MS = 1000;
// How long a reply sent just before leaving the bus may wait to be read.
constexpr DWORD LAST_REPLY_READ_MS = 2000;
constexpr size_t READ_CHUNK = 65536;

// The fault gate. A handset stopped after N bytes of a frame reads nothing once
// they came (0: nothing at all, even before a frame starts).
bool StuckAt(long long llStopAfter, QWORD qwFrameBytes)
{
    return llStopAfter >= 0 && static_cast<long long>(qwFrameBytes) >= llStopAfter &&
           (qwFrameBytes > 0 || llStopAfter == 0);
}

// How many bytes the next read may take: a chunk, or fewer so that neither limit
// (drop off, stop reading; negative: none) is passed.
size_t ReadAllowance(long long llDropAfter, long long llStopAfter, QWORD qwFrameBytes)
{
    size_t nWant = READ_CHUNK;
    for (long long llLimit : {llDropAfter, llStopAfter})
    {
        if (llLimit < 0)
            continue;
        long long llLeft = llLimit - static_cast<long long>(qwFrameBytes);
        nWant = llLeft < static_cast<long long>(nWant) ? static_cast<size_t>(llLeft > 0 ? llLeft : 0) : nWant;
    }
    return nWant;
}
}

CVirtualHandset::CVirtualHandset(IClock& clock, IHandsetTransport& transport, int nDialect, IClock* pPollClock)
    : m_Clock(clock), m_pPollClock(pPollClock != nullptr ? pPollClock : &m_RealClock), m_Transport(transport),
      m_nDialect(nDialect)
{
}

CVirtualHandset::~CVirtualHandset()
{
    Shutdown();
}

// ---- configuration ---------------------------------------------------------

void CVirtualHandset::SetEventSink(IDeviceEvents* pEvents)
{
    std::lock_guard<std::mutex> lock(m_csSink);
    m_pEvents = pEvents;
}

void CVirtualHandset::SetDialect(int nDialect)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nDialect = nDialect;
}

void CVirtualHandset::SetDelays(DWORD dwArrivalMs, DWORD dwLeaveMs, DWORD dwReturnMs)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_dwArrivalMs = dwArrivalMs;
    m_dwLeaveMs = dwLeaveMs;
    m_dwReturnMs = dwReturnMs;
}

void CVirtualHandset::SetProgressTicks(int nTicks)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nTicks = nTicks < 0 ? 0 : nTicks;
}

void CVirtualHandset::SetPartDigests(bool bOn)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bPartDigests = bOn;
}

void CVirtualHandset::SetBadFrameReply(const std::string& strReply)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_strBadFrameReply = strReply;
}

void CVirtualHandset::SetMaxFrameSize(DWORD dwBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_dwMaxFrame = dwBytes;
}

void CVirtualHandset::ScriptReplies(size_t nFrameIndex, const std::vector<std::string>& replies)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Scripts[nFrameIndex] = replies;
}

void CVirtualHandset::ScriptRepliesForKind(int nKind, const std::vector<std::string>& replies)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_KindScripts[nKind] = replies;
}

void CVirtualHandset::DropAfterBytes(QWORD qwBytes, bool bComeBack)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_llDropAfter = static_cast<long long>(qwBytes);
    m_bDropComesBack = bComeBack;
}

void CVirtualHandset::StopReadingAfterBytes(QWORD qwBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_llStopReadingAfter = static_cast<long long>(qwBytes);
}

void CVirtualHandset::StopReadingInOsFrame()
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bStopInOsFrame = true;
}

void CVirtualHandset::SetSilent(bool bSilent)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bSilent = bSilent;
}

void CVirtualHandset::SetRefuseToLeave(bool bRefuse)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bRefuseToLeave = bRefuse;
}

void CVirtualHandset::SetNoComeBack(bool bNoComeBack)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bNoComeBack = bNoComeBack;
}

std::string CVirtualHandset::OverlongLine(size_t nLen)
{
    return std::string(nLen, 'x');
}

std::string CVirtualHandset::GarbageBytes()
{
    return std::string("\x00\x01\x03\x11\x13\x1b\x7f\x80\xfe\xff\r", 11);
}

// ---- observation -----------------------------------------------------------

std::string CVirtualHandset::DeviceName()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_bPresent ? m_strName : std::string();
}

bool CVirtualHandset::IsPresent()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_bPresent;
}

std::vector<HANDSET_FRAME> CVirtualHandset::Frames()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Frames;
}

size_t CVirtualHandset::FrameCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Frames.size();
}

int CVirtualHandset::ArrivalCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nArrivals;
}

int CVirtualHandset::RemovalCount()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nRemovals;
}

bool CVirtualHandset::WaitForFrames(size_t nCount, DWORD dwRealMs)
{
    std::unique_lock<std::mutex> lock(m_csState);
    return m_cvChanged.wait_for(lock, std::chrono::milliseconds(dwRealMs),
                                [&] { return m_Frames.size() >= nCount; });
}

bool CVirtualHandset::WaitForArrivals(int nCount, DWORD dwRealMs)
{
    std::unique_lock<std::mutex> lock(m_csState);
    return m_cvChanged.wait_for(lock, std::chrono::milliseconds(dwRealMs), [&] { return m_nArrivals >= nCount; });
}

bool CVirtualHandset::WaitForRemovals(int nCount, DWORD dwRealMs)
{
    std::unique_lock<std::mutex> lock(m_csState);
    return m_cvChanged.wait_for(lock, std::chrono::milliseconds(dwRealMs), [&] { return m_nRemovals >= nCount; });
}

// ---- the bus ---------------------------------------------------------------

bool CVirtualHandset::EnterDownloaderMode()
{
    std::unique_lock<std::mutex> lock(m_csState);
    if (!m_bRunning)
    {
        if (!m_pPending)
            m_pPending = m_Transport.OpenEndpoint();
        if (!m_pPending)
            return false;
        m_bRunning = true;
        m_bStop = false;
        m_StopEvent.Reset();
        m_bReturnRequested = true;
        m_Thread = StartClockThread(m_Clock, [this] { Run(); });
        return true;
    }
    if (!m_bPresent)
        m_bReturnRequested = true;
    lock.unlock();
    m_WakeEvent.Set();
    m_cvChanged.notify_all();
    return true;
}

void CVirtualHandset::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_csState);
        if (!m_bRunning)
        {
            m_pPending.reset();
            return;
        }
        m_bStop = true;
    }
    m_StopEvent.Set();
    m_WakeEvent.Set();
    m_cvChanged.notify_all();
    JoinClockThread(m_Clock, m_Thread);
    std::lock_guard<std::mutex> lock(m_csState);
    m_pEndpoint.reset();
    m_pPending.reset();
    m_strName.clear();
    m_bPresent = false;
    m_bRunning = false;
}

bool CVirtualHandset::Pause(DWORD dwMs)
{
    if (dwMs != 0)
        m_Clock.WaitForEvent(m_StopEvent, dwMs);
    std::lock_guard<std::mutex> lock(m_csState);
    return !m_bStop;
}

void CVirtualHandset::PollPause()
{
    m_pPollClock->WaitForEvent(m_StopEvent, POLL_MS);
}

void CVirtualHandset::Announce(bool bArrival, const std::string& strName)
{
    Trace(false, "virtual handset: %s %s", bArrival ? "arrives as" : "leaves", strName.c_str());
    {
        std::lock_guard<std::mutex> lock(m_csSink);
        if (m_pEvents != nullptr)
        {
            if (bArrival)
                m_pEvents->OnDeviceArrival(strName.c_str());
            else
                m_pEvents->OnDeviceRemoval(strName.c_str());
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_csState);
        if (bArrival)
            ++m_nArrivals;
        else
            ++m_nRemovals;
    }
    m_cvChanged.notify_all();
}

void CVirtualHandset::Install(std::unique_ptr<IHandsetEndpoint> pEndpoint)
{
    pEndpoint->Attach();
    std::lock_guard<std::mutex> lock(m_csState);
    m_pEndpoint = std::move(pEndpoint);
    m_strName = m_pEndpoint->Name();
    ++m_dwAppearance;
    m_bPresent = true;
    m_bMoreInput = false;
    m_Decoder.Reset();
}

void CVirtualHandset::ComeBack()
{
    DWORD dwDelay;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        dwDelay = m_dwArrivalMs;
    }
    if (!Pause(dwDelay))
        return;
    std::unique_ptr<IHandsetEndpoint> pEndpoint;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        pEndpoint = std::move(m_pPending);
    }
    if (!pEndpoint)
        pEndpoint = m_Transport.OpenEndpoint();
    if (!pEndpoint)
        return;
    std::string strName = pEndpoint->Name();
    Install(std::move(pEndpoint));
    Announce(true, strName);
}

void CVirtualHandset::LeaveBus(bool bComeBack, bool bRepliesPending)
{
    DWORD dwLeaveMs;
    DWORD dwReturnMs;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        dwLeaveMs = m_dwLeaveMs;
        dwReturnMs = m_dwReturnMs;
    }
    if (!Pause(dwLeaveMs))
        return;
    // A reply sent just before leaving ("device reset.\n") must reach the desktop:
    // closing the endpoint throws away what the other side has not read yet. Bounded
    // in real time: a desktop that stopped reading must not hold the handset.
    if (bRepliesPending)
        m_pEndpoint->WaitUntilSentIsRead(LAST_REPLY_READ_MS);
    // The next endpoint is opened before the old one closes, so the handset comes
    // back under a name different from the one it leaves.
    std::unique_ptr<IHandsetEndpoint> pNext;
    if (bComeBack)
        pNext = m_Transport.OpenEndpoint();
    std::unique_ptr<IHandsetEndpoint> pOld;
    std::string strOld;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        strOld = m_strName;
        pOld = std::move(m_pEndpoint);
        m_strName.clear();
        m_bPresent = false;
    }
    pOld.reset();
    Announce(false, strOld);
    if (!pNext)
        return;
    if (!Pause(dwReturnMs))
        return;
    std::string strNew = pNext->Name();
    Install(std::move(pNext));
    Announce(true, strNew);
}

void CVirtualHandset::Run()
{
    for (;;)
    {
        bool bPresent;
        bool bReturn;
        {
            std::lock_guard<std::mutex> lock(m_csState);
            if (m_bStop)
                break;
            bPresent = m_bPresent;
            bReturn = m_bReturnRequested;
            m_bReturnRequested = false;
        }
        if (!bPresent && !bReturn)
        {
            // Off the bus: wait for a return to be requested (or the stop).
            m_pPollClock->WaitForEvent(m_WakeEvent, POLL_MS);
            continue;
        }
        if (!bPresent)
            ComeBack();
        else
            ReadInput();
    }
}

// ---- frames ----------------------------------------------------------------

void CVirtualHandset::SendText(const std::string& strText)
{
    // The desktop may not have read the earlier replies yet: the endpoint waits for room.
    if (m_pEndpoint)
        m_pEndpoint->Send(reinterpret_cast<const BYTE*>(strText.data()), strText.size(), SEND_LIMIT_MS);
}

void CVirtualHandset::DrainUntilQuiet()
{
    BYTE buf[4096];
    size_t nRead = 0;
    while (m_pEndpoint->WaitForInput(QUIET_MS) && m_pEndpoint->Receive(buf, sizeof(buf), &nRead) && nRead > 0)
    {
    }
}

// Reading the link: the fault gate decides how many bytes a read may take (a
// handset stuck after N bytes reads nothing more, one that drops off after N bytes
// reads no further than that), the decoder makes frames of what it lets through,
// and a drop that is due cuts the frame in progress off.
void CVirtualHandset::ReadInput()
{
    // Only this thread changes the endpoint on the bus.
    IHandsetEndpoint* pEndpoint = m_pEndpoint.get();
    long long llStopAfter;
    bool bStopInOsFrame;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        llStopAfter = m_llStopReadingAfter;
        bStopInOsFrame = m_bStopInOsFrame;
    }
    // A stop in the operating-system frame becomes a stop after a byte count once
    // that frame is recognised; until then the frame's start is read byte by byte.
    bool bUndecided = false;
    if (bStopInOsFrame && llStopAfter < 0)
    {
        long long llOsStop = OsFrameStop(&bUndecided);
        if (llOsStop >= 0)
        {
            std::lock_guard<std::mutex> lock(m_csState);
            m_llStopReadingAfter = llOsStop;
            m_bStopInOsFrame = false;
            llStopAfter = llOsStop;
        }
    }
    if (StuckAt(llStopAfter, m_Decoder.FrameBytes()))
    {
        // Stuck: on the bus, reading nothing more.
        PollPause();
        return;
    }
    // After a read that got data the next one goes at once; only an empty link is waited on.
    if (!m_bMoreInput && !pEndpoint->WaitForInput(POLL_MS))
        return;

    long long llDropAfter;
    bool bDropComesBack;
    DWORD dwMaxFrame;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        llDropAfter = m_llDropAfter;
        bDropComesBack = m_bDropComesBack;
        dwMaxFrame = m_dwMaxFrame;
    }
    m_Decoder.SetMaxFrameSize(dwMaxFrame);
    size_t nWant = ReadAllowance(llDropAfter, llStopAfter, m_Decoder.FrameBytes());
    if (bUndecided && nWant > 1)
        nWant = 1;

    m_ReadBuffer.resize(READ_CHUNK);
    size_t nLen = 0;
    if (nWant > 0)
    {
        bool bOk = pEndpoint->Receive(m_ReadBuffer.data(), nWant, &nLen);
        m_bMoreInput = nLen > 0;
        if (!bOk || nLen == 0)
            return;
    }
    else
        m_bMoreInput = false;
    if (!DecodeInput(pEndpoint, m_ReadBuffer.data(), nLen))
        return;

    // Input was there (or followed a read that got some), so a limit of 0 drops too.
    if (llDropAfter >= 0 && static_cast<long long>(m_Decoder.FrameBytes()) >= llDropAfter)
        CutOff(pEndpoint, bDropComesBack);
}

bool CVirtualHandset::DecodeInput(IHandsetEndpoint* pEndpoint, const BYTE* pBuf, size_t nLen)
{
    DWORD dwAppearance = m_dwAppearance;
    size_t nPos = 0;
    while (nPos < nLen)
    {
        size_t nUsed = 0;
        int nResult = m_Decoder.Feed(pBuf + nPos, nLen - nPos, &nUsed);
        nPos += nUsed;
        if (nResult == HANDSET_DECODE_MORE)
            continue;
        DECODED_FRAME decoded;
        m_Decoder.TakeFrame(decoded);
        HANDSET_FRAME frame;
        frame.strDevice = pEndpoint->Name();
        frame.dwCommand = decoded.dwCommand;
        frame.dwDeclaredSize = decoded.dwDeclaredSize;
        frame.bSizeOk = decoded.bSizeOk;
        if (nResult == HANDSET_DECODE_BAD_LENGTH)
        {
            // No trustworthy length: whatever follows belongs to this bad frame.
            DrainUntilQuiet();
            m_Decoder.Reset();
            FinishFrame(frame);
            return false;
        }
        frame.Payload = std::move(decoded.Payload);
        frame.wChecksum = decoded.wChecksum;
        frame.bChecksumOk = decoded.bChecksumOk;
        frame.bComplete = true;
        FinishFrame(frame);
        // FinishFrame may have taken the handset off the bus.
        if (!IsPresent() || m_dwAppearance != dwAppearance)
            return false;
    }
    return true;
}

// The byte count (head included) after which a stop set for the operating-system
// frame stops reading: the middle of the frame in progress when its payload does
// not start with an image header, -1 when it does or no frame is in progress.
// *pbUndecided tells that the frame's first payload bytes have not all come yet.
long long CVirtualHandset::OsFrameStop(bool* pbUndecided)
{
    *pbUndecided = false;
    const std::vector<BYTE>& body = m_Decoder.Body();
    if (!m_Decoder.InFrame() || body.size() < 4)
    {
        *pbUndecided = true;
        return -1;
    }
    if (std::memcmp(body.data(), "TAVU", 4) == 0)
        return -1;
    long long llHere = static_cast<long long>(m_Decoder.FrameBytes());
    long long llMiddle = static_cast<long long>(m_Decoder.DeclaredSize() / 2);
    return llMiddle > llHere ? llMiddle : llHere;
}

void CVirtualHandset::CutOff(IHandsetEndpoint* pEndpoint, bool bComeBack)
{
    // Cut off mid-frame: record what came, then leave.
    HANDSET_FRAME cut;
    cut.strDevice = pEndpoint->Name();
    if (m_Decoder.InFrame())
    {
        cut.dwCommand = m_Decoder.Command();
        cut.dwDeclaredSize = m_Decoder.DeclaredSize();
        cut.bSizeOk = true;
        cut.Payload = m_Decoder.Body();
    }
    cut.bComplete = false;
    cut.nKind = HANDSET_FRAME_BAD;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        m_llDropAfter = -1;
        m_Frames.push_back(cut);
    }
    m_cvChanged.notify_all();
    m_Decoder.Reset();
    LeaveBus(bComeBack, false);
}

void CVirtualHandset::CheckHeader(HANDSET_FRAME& frame)
{
    const std::vector<BYTE>& p = frame.Payload;
    frame.bHeader = p.size() >= 4 && std::memcmp(p.data(), "TAVU", 4) == 0;
    if (!frame.bHeader || p.size() < HEADER_SIZE)
    {
        frame.bHeaderOk = false;
        return;
    }
    frame.dwImageFlag = ReadLE32(p.data() + 4);
    for (int i = 0; i < 12; ++i)
        frame.dwSizeWords[i] = ReadLE32(p.data() + 8 + 4 * i);
    const DWORD* s = frame.dwSizeWords;
    DWORD dwFlag = frame.dwImageFlag;
    QWORD qwExpected = HEADER_SIZE + static_cast<QWORD>(s[0]);
    if (dwFlag & FLAG_BL_BIT)
        qwExpected += s[1];
    if (dwFlag & FLAG_UD_BIT)
        qwExpected += s[2];
    if (dwFlag & FLAG_VN_BIT)
        qwExpected += s[3];
    if (dwFlag & FLAG_EB_BIT)
        qwExpected += s[4];
    if (dwFlag & FLAG_MODULE)
        qwExpected += static_cast<QWORD>(s[6]) + s[7];
    frame.bHeaderOk = p.size() == qwExpected;
}

void CVirtualHandset::FinishFrame(HANDSET_FRAME& frame)
{
    bool bRefuse;
    bool bNoComeBack;
    bool bDigests;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        bRefuse = m_bRefuseToLeave;
        bNoComeBack = m_bNoComeBack;
        bDigests = m_bPartDigests;
    }
    if (frame.bComplete)
        CheckHeader(frame);
    // The closing command carries a header cut to what fits its own 116 bytes, so
    // its part sizes are not checked.
    bool bCommand = frame.dwCommand == CLOSING_FRAME_COMMAND;
    bool bGood = frame.bComplete && frame.bSizeOk && frame.bChecksumOk && (bCommand || !frame.bHeader || frame.bHeaderOk);
    if (!bGood)
        frame.nKind = HANDSET_FRAME_BAD;
    else if (frame.dwCommand == CLOSING_FRAME_COMMAND)
        frame.nKind = HANDSET_FRAME_CLOSING;
    else if (!frame.bHeader)
        frame.nKind = HANDSET_FRAME_OS;
    else if ((frame.dwImageFlag & (FLAG_BL_BIT | FLAG_UD_BIT)) != 0 && (frame.dwImageFlag & FLAG_OS_BIT) == 0 &&
             frame.dwSizeWords[0] == OEM_BLOCK_BYTES)
        frame.nKind = HANDSET_FRAME_PHASE1;
    else if (frame.dwImageFlag == FLAG_MODULE)
        frame.nKind = HANDSET_FRAME_MODULE;
    else
        frame.nKind = HANDSET_FRAME_RESERVE;
    Trace(false, "virtual handset: frame command %u size %u kind %d", static_cast<unsigned>(frame.dwCommand),
          static_cast<unsigned>(frame.dwDeclaredSize), frame.nKind);

    // The record takes the payload over (a frame may be tens of MiB); the reply
    // needs only the verdict.
    HANDSET_FRAME verdict;
    verdict.nKind = frame.nKind;
    verdict.bComplete = frame.bComplete;
    verdict.bSizeOk = frame.bSizeOk;
    size_t nIndex;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        nIndex = m_Frames.size();
    }
    if (bDigests)
        TracePartDigests(frame, nIndex);
    {
        std::lock_guard<std::mutex> lock(m_csState);
        m_Frames.push_back(std::move(frame));
    }
    m_cvChanged.notify_all();
    bool bReplied = Reply(verdict, nIndex);
    if (verdict.nKind == HANDSET_FRAME_PHASE1 && !bRefuse)
        LeaveBus(!bNoComeBack, bReplied);
}

void CVirtualHandset::TracePartDigests(const HANDSET_FRAME& frame, size_t nIndex)
{
    if (frame.nKind == HANDSET_FRAME_BAD || frame.nKind == HANDSET_FRAME_CLOSING)
        return;
    struct PART
    {
        const char* pszWord;   // the header word that gives its size
        const char* pszPart;   // the image's part id (vuqctl extract --part), "-" for none
        size_t nOffset;
        size_t nSize;
    };
    std::vector<PART> parts;
    const char* pszKind = "os";
    if (!frame.bHeader)
    {
        parts.push_back({"-", "16", 0, frame.Payload.size()});
    }
    else
    {
        // The parts follow the header in the order of their size words, as the
        // header check counts them.
        const DWORD* s = frame.dwSizeWords;
        DWORD dwFlag = frame.dwImageFlag;
        bool bPhase1 = frame.nKind == HANDSET_FRAME_PHASE1;
        pszKind = bPhase1 ? "phase1" : (frame.nKind == HANDSET_FRAME_MODULE ? "module" : "reserve");
        size_t nAt = HEADER_SIZE;
        auto Add = [&](bool bPresent, const char* pszWord, const char* pszPart, DWORD dwSize) {
            if (!bPresent)
                return;
            parts.push_back({pszWord, pszPart, nAt, dwSize});
            nAt += dwSize;
        };
        // S[0]: the first 64 sectors of the OS part in phase 1, the reserve region after it.
        Add(s[0] > 0, "S0", bPhase1 ? "-" : "15", s[0]);
        Add((dwFlag & FLAG_BL_BIT) != 0, "S1", "17", s[1]);
        Add((dwFlag & FLAG_UD_BIT) != 0, "S2", "18", s[2]);
        Add((dwFlag & FLAG_VN_BIT) != 0, "S3", "19", s[3]);
        Add((dwFlag & FLAG_EB_BIT) != 0, "S4", "20", s[4]);
        Add((dwFlag & FLAG_MODULE) != 0, "S6", "21", s[6]);
        Add((dwFlag & FLAG_MODULE) != 0, "S7", "22", s[7]);
    }
    for (const PART& part : parts)
    {
        if (part.nOffset + part.nSize > frame.Payload.size())
            break;
        std::string strHex = Sha256Hex(frame.Payload.data() + part.nOffset, part.nSize);
        Trace(false, "virtual handset: part-sha256 frame=%u kind=%s word=%s part=%s bytes=%u sha256=%s",
              static_cast<unsigned>(nIndex), pszKind, part.pszWord, part.pszPart, static_cast<unsigned>(part.nSize),
              strHex.c_str());
    }
}

bool CVirtualHandset::Reply(const HANDSET_FRAME& frame, size_t nIndex)
{
    std::vector<std::string> replies;
    bool bScripted = false;
    int nDialect;
    int nTicks;
    std::string strBad;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        if (m_bSilent)
            return false;
        auto it = m_Scripts.find(nIndex);
        if (it != m_Scripts.end())
        {
            replies = it->second;
            bScripted = true;
        }
        else
        {
            auto itKind = m_KindScripts.find(frame.nKind);
            if (itKind != m_KindScripts.end())
            {
                replies = itKind->second;
                bScripted = true;
                m_KindScripts.erase(itKind);
            }
        }
        nDialect = m_nDialect;
        nTicks = m_nTicks;
        strBad = m_strBadFrameReply;
    }
    if (!bScripted)
    {
        auto AddTicks = [&]() {
            if (nTicks <= 0)
                return;
            char szLength[32];
            std::snprintf(szLength, sizeof(szLength), "%d LENGTH\n", nTicks);
            replies.emplace_back(szLength);
            for (int i = 0; i < nTicks; ++i)
                replies.emplace_back(".\n");
        };
        switch (frame.nKind)
        {
        case HANDSET_FRAME_PHASE1:
            if (nDialect == HANDSET_DIALECT_LEGACY)
                replies.emplace_back("device reset.\n");
            break;
        case HANDSET_FRAME_RESERVE:
            AddTicks();
            replies.emplace_back("Reserved region ok.\n");
            break;
        case HANDSET_FRAME_MODULE:
            AddTicks();
            replies.emplace_back("EDGE program ok!\n");
            break;
        case HANDSET_FRAME_OS:
            AddTicks();
            replies.emplace_back("OS program ok!\n");
            break;
        case HANDSET_FRAME_BAD:
            if (frame.bComplete || !frame.bSizeOk)
                replies.push_back(strBad);
            break;
        default:
            break;
        }
    }
    for (const std::string& strReply : replies)
        SendText(strReply);
    return !replies.empty();
}
