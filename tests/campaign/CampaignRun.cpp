#include "campaign/CampaignRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/UpdateWorker.h"
#include "common/ByteOrder.h"
#include "host/ActiveSync.h"
#include "host/SyncService.h"
#include "image/ImageFormat.h"
#include "image/OSUtil.h"
#include "legacy/LegacyExchange.h"
#include "legacy/LegacyRun.h"
#include "link/DeviceChange.h"
#include "link/Downloader.h"
#include "link/FrameFormat.h"
#include "link/Transport.h"
#include "platform/VirtualClock.h"
#include "sim/desk/SimHost.h"
#include "sim/desk/SimRemoteApi.h"
#include "sim/handset/SimDeviceNotifier.h"
#include "sim/handset/SimPortBus.h"
#include "sim/handset/SimPortDriver.h"
#include "sim/handset/VirtualHandset.h"
#include "testsupport/RecordingMessageBox.h"
#include "testsupport/TestFiles.h"
#include "testsupport/fakes/PortBulkUsb.h"
#include "testsupport/fakes/RecordingProgressView.h"

namespace
{
// The handset's times on the bus, as the simulated desk has them: it appears half a
// second after the agent starts, leaves a second after phase 1, returns two later.
constexpr DWORD HANDSET_ARRIVAL_MS = 500;
constexpr DWORD HANDSET_LEAVE_MS = 1000;
constexpr DWORD HANDSET_RETURN_MS = 2000;
constexpr int HANDSET_TICKS = 4;
// The "Key10" the legacy run writes into its headers.
constexpr DWORD LEGACY_HOST_CODE = 1001;
// After the result, the clock runs this long so the handset takes in whatever was
// written before the run ended (it reads whenever bytes wait, so time only passes
// once it has).
constexpr DWORD SETTLE_MS = 5000;

const char* const WRONG_VERDICTS[] = {"Reserved region ok.\n", "OS program ok!\n", "EDGE program ok!\n",
                                      "device reset.\n", "OEM program failed.\n"};
const char* const FATAL_VERDICTS[] = {"OS program failed!\n", "Flash Incorrect.\n", "OS not compatible.\n",
                                      "EDGE program error!\n"};
const char* const SYNC_WINDOW_CLASSES[] = {SIM_CLASS_APP_MANAGER, SIM_CLASS_SYNC_MANAGER, SIM_CLASS_CONNECTION_MANAGER};

void Append(std::vector<BYTE>& out, const std::vector<BYTE>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// ---- what the handset must receive -----------------------------------------

std::vector<std::vector<BYTE>> CurrentExpected(const CImageBuilder& image)
{
    // Every header from phase 1 on carries the worker's "Key10".
    CImageBuilder held = image;
    held.SetHeaderWord(10, UPDATE_KEY10);
    DWORD dwFlag = image.ImageFlag();
    std::vector<BYTE> closing = held.PreparedImage(0, OS_TYPE_OS);
    closing.resize(IMAGE_HEADER_SIZE - FRAME_OVERHEAD);
    return {held.PreparedImage(dwFlag & PHASE1_MASK, OS_TYPE_OS),
            held.PreparedImage(dwFlag & ~PHASE2_CLEAR_MASK, OS_TYPE_RESERVE), image.PartBytes(PART_OS), closing};
}

std::vector<std::vector<BYTE>> LegacyExpected(const CLegacyImage& image)
{
    const LEGACY_IMAGE_LAYOUT& layout = image.Layout();
    DWORD dwReserve = layout.dwReserveBlocks * BLOCK_SIZE;
    std::vector<BYTE> os = image.Part(LPART_OS);

    std::vector<BYTE> phase1 = image.Header();
    WriteLE32(phase1.data() + 4, layout.dwFlag & ~LEGACY_PHASE1_CLEAR_MASK);
    WriteLE32(phase1.data() + 8, LEGACY_PHASE1_OS_SIZE);
    WriteLE32(phase1.data() + 56, LEGACY_RELEASE_TAG);
    WriteLE32(phase1.data() + 96, LEGACY_HOST_CODE);
    phase1.insert(phase1.end(), os.begin(), os.begin() + LEGACY_PHASE1_OS_SIZE);
    if ((layout.dwFlag & FLAG_BL) != 0)
        Append(phase1, image.Part(LPART_BL));
    Append(phase1, image.Part(LPART_UD));

    std::vector<BYTE> reserve = image.Header();
    WriteLE32(reserve.data() + 4, layout.dwFlag & ~LEGACY_PHASE2_CLEAR_MASK);
    WriteLE32(reserve.data() + 8, dwReserve);
    WriteLE32(reserve.data() + 16, 0);
    WriteLE32(reserve.data() + 32, 0);
    WriteLE32(reserve.data() + 36, 0);
    WriteLE32(reserve.data() + 56, LEGACY_RELEASE_TAG);
    WriteLE32(reserve.data() + 96, LEGACY_HOST_CODE);
    std::vector<BYTE> region(os.begin(), os.begin() + dwReserve);
    if (region.size() >= 64 * SECTOR_SIZE)
    {
        std::vector<BYTE> plain = image.PlainSector63();
        std::copy(plain.begin(), plain.end(), region.begin() + 63 * SECTOR_SIZE);
    }
    Append(reserve, region);
    if ((layout.dwFlag & FLAG_BL) != 0)
        Append(reserve, image.Part(LPART_BL));
    if ((layout.dwFlag & FLAG_VN) != 0)
        Append(reserve, image.Part(LPART_VN));
    if ((layout.dwFlag & FLAG_EB) != 0)
        Append(reserve, image.Part(LPART_EB));

    std::vector<BYTE> rest(os.begin() + dwReserve, os.end());
    std::vector<BYTE> closing(LEGACY_CLOSING_FRAME_SIZE - FRAME_OVERHEAD, 0);
    return {phase1, reserve, rest, closing};
}

const int EXPECTED_KINDS[CFRAME_COUNT] = {HANDSET_FRAME_PHASE1, HANDSET_FRAME_RESERVE, HANDSET_FRAME_OS,
                                          HANDSET_FRAME_CLOSING};

// ---- the faults' helpers ---------------------------------------------------

// The desktop's port, watched: it counts the frames the desktop writes, so a fault
// that strikes a frame is armed just before the frame's first byte goes out (the
// handset has answered the frame before by then), and it says when a frame's last
// byte went out. It also knows the ports left open.
class CWatchedPort : public IPortDriver
{
public:
    typedef std::function<void(int nFrame, const std::string& strName)> FRAME_HOOK;

    CWatchedPort(IPortDriver& inner, FRAME_HOOK fnStart, FRAME_HOOK fnWritten)
        : m_Inner(inner), m_fnStart(std::move(fnStart)), m_fnWritten(std::move(fnWritten))
    {
    }

    PORT_HANDLE Open(const char* pszName) override
    {
        PORT_HANDLE hPort = m_Inner.Open(pszName);
        if (hPort != INVALID_PORT)
        {
            std::lock_guard<std::mutex> lock(m_csPorts);
            PORT_STATE port;
            port.strName = pszName;
            m_Ports[hPort] = port;
        }
        return hPort;
    }
    bool Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead) override
    {
        return m_Inner.Read(hPort, pBuf, dwLen, pdwRead);
    }
    bool Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten) override
    {
        std::vector<int> starts;
        std::vector<int> ends;
        std::string strName;
        {
            std::lock_guard<std::mutex> lock(m_csPorts);
            auto it = m_Ports.find(hPort);
            if (it != m_Ports.end() && pBuf != nullptr)
            {
                strName = it->second.strName;
                Parse(it->second, pBuf, dwLen, &starts, &ends);
            }
        }
        for (int nFrame : starts)
            m_fnStart(nFrame, strName);
        bool bOk = m_Inner.Write(hPort, pBuf, dwLen, pdwWritten);
        if (!bOk)
        {
            // The frame is given up: the next byte written starts another.
            std::lock_guard<std::mutex> lock(m_csPorts);
            auto it = m_Ports.find(hPort);
            if (it != m_Ports.end())
                it->second.bInFrame = false;
            return false;
        }
        for (int nFrame : ends)
            m_fnWritten(nFrame, strName);
        return true;
    }
    bool GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts) override
    {
        return m_Inner.GetTimeouts(hPort, pTimeouts);
    }
    bool SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts) override
    {
        return m_Inner.SetTimeouts(hPort, pTimeouts);
    }
    void Close(PORT_HANDLE hPort) override
    {
        m_Inner.Close(hPort);
        std::lock_guard<std::mutex> lock(m_csPorts);
        m_Ports.erase(hPort);
    }

    size_t OpenPorts()
    {
        std::lock_guard<std::mutex> lock(m_csPorts);
        return m_Ports.size();
    }

private:
    struct PORT_STATE
    {
        std::string strName;
        bool bInFrame = false;
        int nFrame = 0;
        std::vector<BYTE> Head;
        QWORD qwDeclared = 0;
        QWORD qwDone = 0;
    };

    void Parse(PORT_STATE& port, const BYTE* pBuf, DWORD dwLen, std::vector<int>* pStarts, std::vector<int>* pEnds)
    {
        DWORD dwPos = 0;
        while (dwPos < dwLen)
        {
            if (!port.bInFrame)
            {
                port.bInFrame = true;
                port.nFrame = m_nFrames++;
                port.Head.clear();
                port.qwDeclared = 0;
                port.qwDone = 0;
                pStarts->push_back(port.nFrame);
            }
            if (port.Head.size() < FRAME_HEAD_SIZE)
            {
                port.Head.push_back(pBuf[dwPos++]);
                ++port.qwDone;
                if (port.Head.size() == FRAME_HEAD_SIZE)
                    port.qwDeclared = ReadLE32(port.Head.data() + 4);
            }
            else
            {
                QWORD qwLeft = port.qwDeclared > port.qwDone ? port.qwDeclared - port.qwDone : 0;
                DWORD dwTake = static_cast<DWORD>(std::min<QWORD>(qwLeft, dwLen - dwPos));
                dwPos += dwTake;
                port.qwDone += dwTake;
            }
            if (port.Head.size() == FRAME_HEAD_SIZE && port.qwDone >= port.qwDeclared)
            {
                port.bInFrame = false;
                pEnds->push_back(port.nFrame);
            }
        }
    }

    IPortDriver& m_Inner;
    FRAME_HOOK m_fnStart;
    FRAME_HOOK m_fnWritten;
    std::mutex m_csPorts;
    std::map<PORT_HANDLE, PORT_STATE> m_Ports;
    int m_nFrames = 0;
};

// The device events between the handset and the desktop's handler: an arrival held
// back for a while or delivered twice, a removal put in. Held and put-in events go
// out from a thread of this object's own that takes part in the run's clock; every
// event reaches the handler under one lock, as a window thread delivers them one
// after the other. The lock is waited for through the clock: its holder may wait
// through the clock inside the handler (the open check pauses), and a thread blocked
// outside the clock would keep the clock from ever moving.
class CEventFaults : public IDeviceEvents
{
public:
    explicit CEventFaults(IClock& clock) : m_Clock(clock) {}
    ~CEventFaults() override { Stop(); }
    CEventFaults(const CEventFaults&) = delete;
    CEventFaults& operator=(const CEventFaults&) = delete;

    void SetTarget(IDeviceEvents* pTarget) { m_pTarget = pTarget; }
    void SetLateArrival(int nArrival, DWORD dwDelayMs)
    {
        m_nLateArrival = nArrival;
        m_dwLateMs = dwDelayMs;
    }
    void SetTwiceArrival(int nArrival) { m_nTwiceArrival = nArrival; }

    void Start()
    {
        m_Thread = StartClockThread(m_Clock, [this] { Deliver(); });
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_csQueue);
            m_bStop = true;
        }
        m_Wake.Set();
        JoinClockThread(m_Clock, m_Thread);
    }

    // A removal of the device under this name, delivered at once from the thread.
    void InjectRemoval(const std::string& strName) { Enqueue(false, strName, 0); }

    void OnDeviceArrival(const char* pszName) override
    {
        int nArrival;
        {
            std::lock_guard<std::mutex> lock(m_csQueue);
            nArrival = ++m_nArrivals;
        }
        if (nArrival == m_nLateArrival)
        {
            Enqueue(true, pszName, m_dwLateMs);
            return;
        }
        Forward(true, pszName);
        if (nArrival == m_nTwiceArrival)
            Forward(true, pszName);
    }
    void OnDeviceRemoval(const char* pszName) override { Forward(false, pszName); }

private:
    struct PENDING
    {
        bool bArrival;
        std::string strName;
        DWORD dwDue;
    };

    void Enqueue(bool bArrival, const std::string& strName, DWORD dwDelayMs)
    {
        {
            std::lock_guard<std::mutex> lock(m_csQueue);
            m_Pending.push_back(PENDING{bArrival, strName, m_Clock.GetTickCount() + dwDelayMs});
        }
        m_Wake.Set();
    }

    void Forward(bool bArrival, const std::string& strName)
    {
        m_Clock.WaitForEvent(m_ForwardFree, WAIT_FOREVER);
        if (m_pTarget != nullptr)
        {
            if (bArrival)
                m_pTarget->OnDeviceArrival(strName.c_str());
            else
                m_pTarget->OnDeviceRemoval(strName.c_str());
        }
        m_ForwardFree.Set();
    }

    void Deliver()
    {
        for (;;)
        {
            DWORD dwWait = WAIT_FOREVER;
            PENDING due{};
            bool bDue = false;
            {
                std::lock_guard<std::mutex> lock(m_csQueue);
                if (m_bStop)
                    return;
                DWORD dwNow = m_Clock.GetTickCount();
                for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
                {
                    int nLeft = static_cast<int>(it->dwDue - dwNow);
                    if (nLeft <= 0)
                    {
                        due = *it;
                        m_Pending.erase(it);
                        bDue = true;
                        break;
                    }
                    dwWait = std::min(dwWait, static_cast<DWORD>(nLeft));
                }
            }
            if (bDue)
                Forward(due.bArrival, due.strName);
            else
                m_Clock.WaitForEvent(m_Wake, dwWait);
        }
    }

    IClock& m_Clock;
    IDeviceEvents* m_pTarget = nullptr;
    CEvent m_ForwardFree{false, true};   // the forwarding lock: signalled while free
    std::mutex m_csQueue;
    std::vector<PENDING> m_Pending;
    CEvent m_Wake{false, false};
    std::thread m_Thread;
    bool m_bStop = false;
    int m_nArrivals = 0;
    int m_nLateArrival = 0;
    DWORD m_dwLateMs = 0;
    int m_nTwiceArrival = 0;
};

// The handset's default replies to a frame, as lines (see CVirtualHandset).
std::vector<std::string> DefaultReplies(int nDialect, int nFrame)
{
    std::vector<std::string> lines;
    if (nFrame == CFRAME_PHASE1)
    {
        if (nDialect == CAMPAIGN_LEGACY)
            lines.emplace_back(LEGACY_REPLY_RESET);
        return lines;
    }
    if (nFrame == CFRAME_CLOSING)
        return lines;
    lines.push_back(std::to_string(HANDSET_TICKS) + " LENGTH\n");
    for (int i = 0; i < HANDSET_TICKS; ++i)
        lines.emplace_back(".\n");
    lines.emplace_back(nFrame == CFRAME_RESERVE ? "Reserved region ok.\n" : "OS program ok!\n");
    return lines;
}

// Sets the handset up for the faults that are known before the run: scripted
// replies, the behaviour after phase 1.
void ConfigureHandset(CVirtualHandset& handset, const CAMPAIGN_DRAW& draw)
{
    std::map<int, std::vector<std::string>> scripts;
    for (const FAULT& fault : draw.Faults)
    {
        switch (fault.nKind)
        {
        case FAULT_GARBAGE:
        case FAULT_OVERLONG_LINE:
        case FAULT_WRONG_VERDICT:
        case FAULT_FATAL_VERDICT:
        {
            auto it = scripts.find(fault.nFrame);
            if (it == scripts.end())
                it = scripts.emplace(fault.nFrame, DefaultReplies(draw.nDialect, fault.nFrame)).first;
            std::vector<std::string>& lines = it->second;
            if (lines.empty())
                break;
            size_t nAt = static_cast<size_t>(fault.nPosition) % lines.size();
            if (fault.nKind == FAULT_GARBAGE)
                lines.insert(lines.begin() + static_cast<long>(nAt), CVirtualHandset::GarbageBytes());
            else if (fault.nKind == FAULT_OVERLONG_LINE)
                lines.insert(lines.begin() + static_cast<long>(nAt),
                             CVirtualHandset::OverlongLine(REPLY_BUFFER_SIZE + fault.dwValue));
            else
            {
                // The verdict is the last line; the wrong one is never the frame's own.
                std::string strOwn = DefaultReplies(draw.nDialect, fault.nFrame).back();
                std::vector<std::string> choices;
                if (fault.nKind == FAULT_WRONG_VERDICT)
                {
                    for (const char* pszLine : WRONG_VERDICTS)
                        if (strOwn != pszLine)
                            choices.emplace_back(pszLine);
                }
                else
                {
                    for (const char* pszLine : FATAL_VERDICTS)
                        choices.emplace_back(pszLine);
                }
                lines.back() = choices[fault.dwValue % choices.size()];
            }
            break;
        }
        case FAULT_REFUSE_TO_LEAVE:
            handset.SetRefuseToLeave(true);
            break;
        case FAULT_NO_COME_BACK:
            handset.SetNoComeBack(true);
            break;
        default:
            break;
        }
    }
    for (const auto& [nFrame, lines] : scripts)
        handset.ScriptReplies(static_cast<size_t>(nFrame), lines);
}

// Arms the faults that strike a frame as the desktop starts sending it.
void ArmFrameFaults(CVirtualHandset& handset, const CAMPAIGN_DRAW& draw, int nFrame)
{
    for (const FAULT& fault : draw.Faults)
    {
        if (fault.nFrame != nFrame)
            continue;
        if (fault.nKind == FAULT_DROP)
            handset.DropAfterBytes(fault.qwByte, fault.bComeBack);
        else if (fault.nKind == FAULT_STOP_READING)
            handset.StopReadingAfterBytes(fault.qwByte);
        else if (fault.nKind == FAULT_SILENT)
            handset.SetSilent(true);
    }
}

// ---- the current updater's run ---------------------------------------------

class CCurrentRun
{
public:
    CCurrentRun(IClock& clock, const CCampaignImages& images, const CAMPAIGN_DRAW& draw)
        : m_Clock(clock), m_Draw(draw), m_Host(&clock), m_Bus(SIM_PORT_QUEUE_BYTES, &clock),
          m_SimPorts(m_Bus, PORT_WRITE_LIMIT_MS),
          m_Port(m_SimPorts, [this](int nFrame, const std::string&) { ArmFrameFaults(m_Handset, m_Draw, nFrame); },
                 [this](int nFrame, const std::string& strName) { OnFrameWritten(nFrame, strName); }),
          m_Bulk(m_Port), m_Handset(clock, m_Bus, HANDSET_DIALECT_CURRENT, &clock), m_Events(clock),
          m_Notifier(m_Handset)
    {
        images.Current().WriteTo(m_Temp.File("temp.dat"));
        WriteWholeFile(m_Temp.File("Tessik_Console.exe"), PatternBytes(300, 0x31));
        WriteWholeFile(m_Temp.File("Brenmor.exe"), PatternBytes(200, 0x77));

        bool bVista = draw.nHost == CAMPAIGN_HOST_VISTA;
        m_Host.SetVersion(bVista ? 6 : 5, bVista ? 0 : 1);
        m_Host.SetServicePresent(bVista);
        m_Host.SetEnvironment("TEMP", m_Temp.Path().c_str());
        m_Host.StartSyncSoftware();

        m_Platform.pClock = &clock;
        m_Platform.pPortDriver = &m_Port;
        m_Platform.pBulkUsb = &m_Bulk;
        m_Platform.pRemoteApi = &m_RemoteApi;
        AttachHost(m_Platform, m_Host);
        m_Platform.pMessageBox = &m_Box;

        m_pLink = std::make_unique<CDownloader>(m_Platform);
        m_pHandler = std::make_unique<CDeviceChangeHandler>(*m_pLink);
        m_Events.SetTarget(m_pHandler.get());
        m_Notifier.Start(&m_Events);
        m_Handset.SetDelays(HANDSET_ARRIVAL_MS, HANDSET_LEAVE_MS, HANDSET_RETURN_MS);
        m_Handset.SetProgressTicks(HANDSET_TICKS);
        ConfigureHandset(m_Handset, draw);
        ConfigureDesk(draw);
        m_Events.Start();

        m_pAgentStart =
            std::make_unique<CSimAgentStart>(&m_Host, &clock, [this] { m_Handset.EnterDownloaderMode(); });
        m_RemoteApi.SetAgentStartHook(m_pAgentStart->Hook());
        int nErr = 0;
        m_Util.InitFile(m_Temp.File("temp.dat").c_str(), &nErr);
    }

    ~CCurrentRun()
    {
        m_RemoteApi.SetAgentStartHook(nullptr);
        m_pAgentStart.reset();
        m_Events.Stop();
        // The handset's thread ends before its sink is taken away: it may be announcing
        // (holding the sink's lock) while the handler waits through the clock.
        m_Handset.Shutdown();
        m_Notifier.Stop();
        m_pHandler.reset();
        m_pLink.reset();
        m_Util.Close();
    }

    int Run()
    {
        UPDATE_RUN_CONFIG config;
        config.pDownloader = m_pLink.get();
        config.pOSUtil = &m_Util;
        config.pView = &m_View;
        config.bManageHost = true;
        config.pSyncService = &m_SyncService;
        return CUpdateWorker(config).Run();
    }

    size_t OpenPorts() { return m_Port.OpenPorts(); }
    CVirtualHandset& Handset() { return m_Handset; }

private:
    void ConfigureDesk(const CAMPAIGN_DRAW& draw)
    {
        for (const FAULT& fault : draw.Faults)
        {
            if (fault.nKind == FAULT_ARRIVAL_LATE)
                m_Events.SetLateArrival(fault.nArrival, fault.dwValue);
            else if (fault.nKind == FAULT_ARRIVAL_TWICE)
                m_Events.SetTwiceArrival(fault.nArrival);
            else if (fault.nKind == FAULT_SYNC_REFUSES_CLOSE)
                m_Host.SetWindowRefusesClose(SYNC_WINDOW_CLASSES[fault.dwValue % 3], true);
            else if (fault.nKind == FAULT_REMOTE_API_FAILS)
            {
                switch (fault.dwValue)
                {
                case RAPI_STEP_CONNECT_FAILS: m_RemoteApi.SetConnectMode(SIM_CONNECT_FAIL); break;
                case RAPI_STEP_CONNECT_NEVER: m_RemoteApi.SetConnectMode(SIM_CONNECT_NEVER); break;
                case RAPI_STEP_CONNECT_ABANDONED: m_RemoteApi.SetConnectMode(SIM_CONNECT_ABANDONED); break;
                case RAPI_STEP_CONNECT_WAIT_FAILS: m_RemoteApi.SetConnectMode(SIM_CONNECT_WAIT_FAILED); break;
                case RAPI_STEP_CREATE_FILE: m_RemoteApi.SetCreateFails(true); break;
                case RAPI_STEP_WRITE_FAILS: m_RemoteApi.SetWriteFailsAt(1); break;
                case RAPI_STEP_SHORT_WRITE: m_RemoteApi.SetShortWriteAt(1, 100); break;
                default: m_RemoteApi.SetCreateProcessFails(true); break;
                }
            }
        }
    }

    void OnFrameWritten(int nFrame, const std::string& strName)
    {
        for (const FAULT& fault : m_Draw.Faults)
            if (fault.nKind == FAULT_REMOVAL_IN_REPLY && fault.nFrame == nFrame)
                m_Events.InjectRemoval(strName);
    }

    IClock& m_Clock;
    CAMPAIGN_DRAW m_Draw;
    CTempFolder m_Temp;
    CSimHost m_Host;
    CSimRemoteApi m_RemoteApi;
    CSimPortBus m_Bus;
    CSimPortDriver m_SimPorts;
    CWatchedPort m_Port;
    CPortBulkUsb m_Bulk;
    CRecordingMessageBox m_Box;
    PlatformContext m_Platform;
    CVirtualHandset m_Handset;
    CEventFaults m_Events;
    CSimDeviceNotifier m_Notifier;
    std::unique_ptr<CDownloader> m_pLink;
    std::unique_ptr<CDeviceChangeHandler> m_pHandler;
    std::unique_ptr<CSimAgentStart> m_pAgentStart;
    COSUtil m_Util;
    CRecordingProgressView m_View;
    CSyncServiceControl m_SyncService;
};

// ---- the legacy updater's run ----------------------------------------------

class CLegacyCampaignRun
{
public:
    CLegacyCampaignRun(IClock& clock, const CCampaignImages& images, const CAMPAIGN_DRAW& draw)
        : m_Clock(clock), m_Draw(draw), m_Bus(SIM_PORT_QUEUE_BYTES, &clock), m_SimPorts(m_Bus, PORT_WRITE_LIMIT_MS),
          m_Port(m_SimPorts, [this](int nFrame, const std::string&) { ArmFrameFaults(m_Handset, m_Draw, nFrame); },
                 [](int, const std::string&) {}),
          m_Handset(clock, m_Bus, HANDSET_DIALECT_LEGACY, &clock)
    {
        images.Legacy().Write(m_Temp.File(LEGACY_IMAGE_NAME));
        DWORD dwReturnMs = HANDSET_RETURN_MS;
        for (const FAULT& fault : draw.Faults)
            if (fault.nKind == FAULT_ARRIVAL_LATE)
                dwReturnMs = fault.dwValue;
        m_Handset.SetDelays(0, HANDSET_LEAVE_MS, dwReturnMs);
        m_Handset.SetProgressTicks(HANDSET_TICKS);
        ConfigureHandset(m_Handset, draw);
    }

    ~CLegacyCampaignRun() { m_Handset.Shutdown(); }

    int Run()
    {
        // The handset is on the bus before the run opens its port (the legacy program's
        // user starts it once the handset shows its downloader screen).
        m_Handset.EnterDownloaderMode();
        m_Clock.Sleep(HANDSET_ARRIVAL_MS);
        LEGACY_RUN_CONFIG config{m_Clock, m_Port, nullptr, m_Temp.File(LEGACY_IMAGE_NAME), m_Temp.Path(),
                                 SIM_PORT_ALIAS, LEGACY_HOST_CODE, nullptr};
        return RunLegacyUpdate(config);
    }

    size_t OpenPorts() { return m_Port.OpenPorts(); }
    CVirtualHandset& Handset() { return m_Handset; }

private:
    IClock& m_Clock;
    CAMPAIGN_DRAW m_Draw;
    CTempFolder m_Temp;
    CSimPortBus m_Bus;
    CSimPortDriver m_SimPorts;
    CWatchedPort m_Port;
    CVirtualHandset m_Handset;
};

// ---- checks ----------------------------------------------------------------

bool Contains(const std::vector<int>& values, int nValue)
{
    return std::find(values.begin(), values.end(), nValue) != values.end();
}

std::string CodesText(const std::vector<int>& codes)
{
    std::string strText;
    for (int nCode : codes)
        strText += (strText.empty() ? "" : ",") + std::to_string(nCode);
    return "{" + strText + "}";
}

// Whether the handset received every frame whole and as the image gives it; the
// closing frame may be missing or cut when a fault strikes it. *pstrWhy says what differs.
bool FramesIntact(const std::vector<HANDSET_FRAME>& frames, const std::vector<std::vector<BYTE>>& expected,
                  bool bClosingStruck, std::string* pstrWhy)
{
    size_t nRequired = bClosingStruck ? CFRAME_CLOSING : CFRAME_COUNT;
    if (frames.size() < nRequired)
    {
        *pstrWhy = "the handset recorded " + std::to_string(frames.size()) + " frames";
        return false;
    }
    if (frames.size() > CFRAME_COUNT)
    {
        *pstrWhy = "the handset recorded " + std::to_string(frames.size()) + " frames, more than the run sends";
        return false;
    }
    for (size_t i = 0; i < nRequired; ++i)
    {
        const HANDSET_FRAME& frame = frames[i];
        if (!frame.bComplete || !frame.bChecksumOk || frame.nKind != EXPECTED_KINDS[i] || frame.Payload != expected[i])
        {
            *pstrWhy = "frame " + std::to_string(i) + " is kind " + std::to_string(frame.nKind) + ", " +
                       std::to_string(frame.Payload.size()) + " of " + std::to_string(expected[i].size()) +
                       " bytes" + (frame.Payload == expected[i] ? "" : ", not the image's bytes");
            return false;
        }
    }
    return true;
}

// The current dialect sends no verdict for phase 1: the desktop takes the handset's
// leaving as its restart. A handset that drops off after the desktop has written the
// whole image (the last bytes still in the link's queue) and comes back gets the rest
// of the update and the run ends with 1, its phase-1 image cut. True for exactly that:
// a drop in phase 1 that came back, the phase-1 frame cut, every later frame whole.
bool PhaseOneCutUnseen(const CAMPAIGN_DRAW& draw, const std::vector<HANDSET_FRAME>& frames,
                       const std::vector<std::vector<BYTE>>& expected)
{
    if (draw.nDialect != CAMPAIGN_CURRENT || frames.size() != CFRAME_COUNT)
        return false;
    bool bDropped = std::any_of(draw.Faults.begin(), draw.Faults.end(), [](const FAULT& fault) {
        return fault.nKind == FAULT_DROP && fault.nFrame == CFRAME_PHASE1 && fault.bComeBack;
    });
    if (!bDropped || frames[0].bComplete || frames[0].nKind != HANDSET_FRAME_BAD)
        return false;
    std::vector<BYTE> start(expected[0].begin(),
                            expected[0].begin() + static_cast<long>(std::min(frames[0].Payload.size(), expected[0].size())));
    if (frames[0].Payload != start)
        return false;
    for (size_t i = 1; i < CFRAME_COUNT; ++i)
    {
        if (!frames[i].bComplete || !frames[i].bChecksumOk || frames[i].nKind != EXPECTED_KINDS[i] ||
            frames[i].Payload != expected[i])
            return false;
    }
    return true;
}

template <typename TRUN> RUN_OUTCOME RunAndCheck(const CAMPAIGN_DRAW& draw, const CCampaignImages& images)
{
    RUN_OUTCOME outcome;
    outcome.qwBoundMs = RunBoundMs(draw.nDialect, draw.nHost);
    std::string strDraw = DrawText(draw);
    unsigned long long ullSeed = static_cast<unsigned long long>(draw.qwSeed);
    CVirtualClock clock;
    clock.SetStallHandler([strDraw, ullSeed, nDialect = draw.nDialect](const char* pszWhat) {
        std::fprintf(stderr, "STALL: %s in run --dialect %s --seed %llu --runs 1 (%s)\n", pszWhat,
                     DialectName(nDialect), ullSeed, strDraw.c_str());
        std::fflush(stderr);
    });
    std::vector<HANDSET_FRAME> frames;
    size_t nOpenPorts = 0;
    clock.ThreadStarting();
    {
        TRUN run(clock, images, draw);
        outcome.nResult = run.Run();
        outcome.qwElapsedMs = clock.NowMs();
        nOpenPorts = run.OpenPorts();
        clock.Sleep(SETTLE_MS);
        frames = run.Handset().Frames();
    }
    outcome.qwJumps = clock.Jumps();
    clock.ThreadEnded();
    if (clock.Participants() != 0)
        outcome.Failures.push_back(std::to_string(clock.Participants()) + " threads of the run still take part");

    bool bClosingStruck = false;
    bool bCanDeny = false;
    std::vector<int> allowed;
    if (draw.Faults.empty())
        allowed.push_back(1);
    for (const FAULT& fault : draw.Faults)
    {
        for (int nCode : AllowedResults(draw.nDialect, fault))
            if (!Contains(allowed, nCode))
                allowed.push_back(nCode);
        bCanDeny = bCanDeny || CanDenyConfirmation(draw.nDialect, fault);
        bClosingStruck = bClosingStruck || (fault.nFrame == CFRAME_CLOSING &&
                                            (fault.nKind == FAULT_DROP || fault.nKind == FAULT_STOP_READING));
    }
    std::sort(allowed.begin(), allowed.end());

    std::string strWhy;
    outcome.bIntact = FramesIntact(frames, images.Expected(draw.nDialect), bClosingStruck, &strWhy);
    if (!Contains(allowed, outcome.nResult))
        outcome.Failures.push_back("result " + std::to_string(outcome.nResult) + " not among " + CodesText(allowed));
    if (outcome.nResult == 1 && !outcome.bIntact)
    {
        if (PhaseOneCutUnseen(draw, frames, images.Expected(draw.nDialect)))
            outcome.Known.push_back("result 1 but " + strWhy + ": the current dialect has no phase-1 verdict");
        else
            outcome.Failures.push_back("result 1 but " + strWhy);
    }
    if (outcome.nResult != 1 && outcome.bIntact && !bCanDeny)
        outcome.Failures.push_back("every frame arrived whole and confirmed, but result " +
                                   std::to_string(outcome.nResult));
    if (outcome.qwElapsedMs > outcome.qwBoundMs)
        outcome.Failures.push_back("took " + std::to_string(outcome.qwElapsedMs) + " ms, bound " +
                                   std::to_string(outcome.qwBoundMs) + " ms");
    if (nOpenPorts != 0)
        outcome.Failures.push_back(std::to_string(nOpenPorts) + " port(s) left open");
    return outcome;
}
}

CCampaignImages::CCampaignImages() : m_Legacy(LEGACY_IMAGE_LAYOUT{})
{
    m_Expected[CAMPAIGN_CURRENT] = CurrentExpected(m_Current);
    m_Expected[CAMPAIGN_LEGACY] = LegacyExpected(m_Legacy);
    for (int nDialect : {CAMPAIGN_CURRENT, CAMPAIGN_LEGACY})
        for (int nFrame = 0; nFrame < CFRAME_COUNT; ++nFrame)
            m_Sizes[nDialect].qwBytes[nFrame] = m_Expected[nDialect][nFrame].size() + FRAME_OVERHEAD;
}

QWORD RunBoundMs(int nDialect, int nHost)
{
    // Every wait that can happen in one run, at its longest, plus one read time-out or
    // read pace for each (a wait notices its end at its next read).
    constexpr QWORD FRAMES = CFRAME_COUNT;
    if (nDialect == CAMPAIGN_LEGACY)
    {
        QWORD qwWaits = QWORD(LEGACY_LIMIT_RESET_MS) + LEGACY_REOPEN_PAUSE_MS + LEGACY_REOPEN_LIMIT_MS +
                        LEGACY_REOPEN_INTERVAL_MS + LEGACY_LIMIT_RESERVE_MS + LEGACY_PAUSE_AFTER_RESERVE_MS +
                        LEGACY_LIMIT_OS_MS + LEGACY_PAUSE_BEFORE_CLOSING_MS + FRAMES * PORT_WRITE_LIMIT_MS;
        return HANDSET_ARRIVAL_MS + qwWaits + 10 * QWORD(LEGACY_READ_TIMEOUT_MS);
    }
    QWORD qwWaits = 2 * QWORD(RAPI_CONNECT_WAIT_MS)            // copying the agent, starting it
                    + 6 * QWORD(SYNC_WINDOW_CLOSE_TIMEOUT_MS)   // the manager's window closes
                    + 4 * QWORD(ARRIVAL_WAIT_MS)                // the waits for a download port
                    + REMOVAL_WAIT_MS                           // the handset's restart after phase 1
                    + FRAMES * PORT_WRITE_LIMIT_MS              // one stalled write per frame
                    + 2 * (QWORD(WAIT_LIMIT_MS) + LINE_LIMIT_MS)   // the two verdicts
                    + CLOSING_PAUSE_MS;
    if (nHost == CAMPAIGN_HOST_VISTA)
        qwWaits += 2 * (QWORD(SYNC_SERVICE_WAIT_LIMIT_MS) + SYNC_SERVICE_POLL_MS);   // service stop and start
    return qwWaits + 10 * QWORD(TRANSPORT_READ_PACE_MS);
}

RUN_OUTCOME RunDrawnUpdate(const CAMPAIGN_DRAW& draw, const CCampaignImages& images)
{
    if (draw.nDialect == CAMPAIGN_LEGACY)
        return RunAndCheck<CLegacyCampaignRun>(draw, images);
    return RunAndCheck<CCurrentRun>(draw, images);
}
