// vuqctl flash (--port PATH | --simulate [--sim-transport pty|in-process]
// [--simulate-fault NAME]...) [--legacy] IMAGE: flashes IMAGE into a handset that is already in its USB-downloader mode,
// with the updater's own download steps, waits and frames. No agent, no
// sync-software control, and no file is deleted: IMAGE is read in place.
//
// The virtual handset of --simulate lives on a pseudo-terminal where the build has
// them and one can be opened (reached through the tty driver, as a real port), and
// otherwise on the in-process bus (reached through CSimPortDriver). What depends on
// the machine (its platform, port names, temporary folder, pseudo-terminals) comes
// from cli/LocalMachine.h; the flow, its messages and exit codes are the same on
// every platform.
//
// The run gets vuqctl's port driver and clock in front of the machine's
// (cli/RunControl.h): they count what goes out, show the port waits, and let
// Ctrl-C or a termination request stop the run between two pieces, after which the
// run fails through its own path, closing its port.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/RunLog.h"
#include "app/UpdateWorker.h"
#include "cli/LocalMachine.h"
#include "cli/RunControl.h"
#include "cli/TerminalProgressView.h"
#include "cli/Verbs.h"
#include "common/ByteOrder.h"
#include "common/LastError.h"
#include "image/ImageFormat.h"
#include "image/OSUtil.h"
#include "image/ParseVerdict.h"
#include "legacy/HostCode.h"
#include "legacy/LegacyExchange.h"
#include "legacy/LegacyRun.h"
#include "legacy/PortWatcher.h"
#include "link/DeviceChange.h"
#include "link/Downloader.h"
#include "sim/desk/SimFaults.h"
#include "sim/desk/SimSleepGuard.h"
#include "sim/handset/SimPortBus.h"
#include "sim/handset/SimPortDriver.h"
#include "sim/handset/VirtualHandset.h"

namespace
{
// How long the legacy run waits for its port to appear before it starts.
constexpr DWORD LEGACY_PORT_WAIT_MS = 60000;
constexpr int EXIT_LEGACY_FAILED = 3;

constexpr char SIM_TRANSPORT_PTY[] = "pty";
constexpr char SIM_TRANSPORT_IN_PROCESS[] = "in-process";

struct FLASH_OPTIONS
{
    std::string strImage;
    std::string strPort;
    bool bSimulate = false;
    bool bLegacy = false;
    DWORD dwTimeScale = 1;
    std::string strSimTransport;   // empty: a pseudo-terminal where there is one
    std::vector<std::string> faultNames;   // --simulate-fault, the handset's faults only
    std::vector<const SIM_FAULT*> faults;
    bool bJson = false;
};

// How a flash ended: the run result and what it means.
struct FLASH_END
{
    int nResult = 0;
    const char* pszMeaning = "";
    std::string strVerb;   // "vuqctl flash" or "vuqctl flash --legacy"
};

const char* RunResultText(int nResult)
{
    switch (nResult)
    {
    case RUN_PREPARE_FAILED: return "an image to send could not be prepared from the file";
    case RUN_NO_PORT: return "no download port appeared";
    case RUN_DOWNLOAD_FAILED: return "a download was not accepted by the link";
    case RUN_NOT_CONFIRMED: return "the handset did not confirm programming, or did not leave its first USB mode in time";
    case RUN_AGENT_FAILED: return "the device agent could not be copied or started";
    case RUN_ALLOC_FAILED: return "a download buffer could not be allocated";
    case RUN_AGENT_MISSING: return "the device agent file is missing";
    default: return "the update failed";
    }
}

const char* FrameKindText(int nKind)
{
    switch (nKind)
    {
    case HANDSET_FRAME_PHASE1: return "boot loader / USB downloader image";
    case HANDSET_FRAME_RESERVE: return "reserve region and add-on image";
    case HANDSET_FRAME_MODULE: return "communication module image";
    case HANDSET_FRAME_OS: return "operating system";
    case HANDSET_FRAME_CLOSING: return "closing frame";
    default: return "bad frame";
    }
}

void PrintHandsetRecord(CVirtualHandset& handset, CTerminalProgressView& view, bool bJson)
{
    if (bJson)
    {
        nlohmann::json frames = nlohmann::json::array();
        for (const HANDSET_FRAME& frame : handset.Frames())
            frames.push_back({{"part", FrameKindText(frame.nKind)},
                              {"bytes", frame.Payload.size()},
                              {"checksum_ok", frame.bChecksumOk}});
        view.EmitJson(JsonText({{"kind", "handset"}, {"frames", frames}}));
        return;
    }
    std::printf("virtual handset received %zu frame(s):\n", handset.FrameCount());
    for (const HANDSET_FRAME& frame : handset.Frames())
        std::printf("  %-36s %10zu bytes  checksum %s\n", FrameKindText(frame.nKind), frame.Payload.size(),
                    frame.bChecksumOk ? "ok" : "BAD");
}

// What the updater's run sends in all: phase 1 (when the image has its parts), the
// reserve region with the small parts, the operating system and the closing frame,
// each framed. util holds the parsed image.
QWORD CurrentRunBytes(COSUtil& util)
{
    QWORD qwTotal = 0;
    if (util.HasParts(FLAG_UD) || util.HasParts(FLAG_BL))
        qwTotal += util.PrepareOSOnMem(util.m_dwImageFlag & PHASE1_MASK, OS_TYPE_OS, nullptr, 0) + FRAME_OVERHEAD;
    if (util.HasParts(FLAG_EB) || util.HasParts(FLAG_OS) || util.HasParts(FLAG_VN))
    {
        qwTotal += util.PrepareOSOnMem(util.m_dwImageFlag & ~PHASE2_CLEAR_MASK, OS_TYPE_RESERVE, nullptr, 0) +
                   FRAME_OVERHEAD;
        int64_t nOsSize = util.GetDescriptor(PART_OS).nSize;
        if (nOsSize > 0)
            qwTotal += static_cast<QWORD>(nOsSize);
        qwTotal += FRAME_OVERHEAD;
    }
    return qwTotal + IMAGE_HEADER_SIZE;
}

// What the legacy run sends in all, from IMAGE's header: phase 1 (header, the first
// 64 sectors of the OS part, boot loader, USB downloader) when the image has a USB
// downloader, the reserve region with the small parts and the rest of the
// operating system (the OS part in all, however the region splits it), the module
// firmware when there is one, and the closing frame, each framed. 0 when the
// header cannot be read.
QWORD LegacyRunBytes(const std::string& strImage)
{
    BYTE header[IMAGE_HEADER_SIZE] = {};
    std::FILE* pFile = std::fopen(strImage.c_str(), "rb");
    if (pFile == nullptr)
        return 0;
    size_t nRead = std::fread(header, 1, sizeof(header), pFile);
    std::fclose(pFile);
    if (nRead != sizeof(header))
        return 0;
    DWORD dwFlag = ReadLE32(header + OFFSET_IMAGE_FLAG);
    auto Size = [&](DWORD dwBit, DWORD dwWord) -> QWORD {
        return (dwFlag & dwBit) != 0 ? ReadLE32(header + OFFSET_OS_SIZE + 4 * dwWord) : 0;
    };
    QWORD qwOs = Size(FLAG_OS, 0), qwBl = Size(FLAG_BL, 1), qwUd = Size(FLAG_UD, 2), qwVn = Size(FLAG_VN, 3);
    QWORD qwEb = Size(FLAG_EB, 4), qwGsm = Size(FLAG_MOT, 6) + Size(FLAG_MOT, 7);
    QWORD qwTotal = 0;
    if ((dwFlag & FLAG_UD) != 0)
        qwTotal += IMAGE_HEADER_SIZE + OEM_BLOCK_SIZE + qwBl + qwUd + FRAME_OVERHEAD;
    qwTotal += IMAGE_HEADER_SIZE + qwBl + qwVn + qwEb + FRAME_OVERHEAD;
    qwTotal += qwOs + FRAME_OVERHEAD;
    if ((dwFlag & FLAG_MOT) != 0)
        qwTotal += IMAGE_HEADER_SIZE + qwGsm + FRAME_OVERHEAD;
    return qwTotal + LEGACY_CLOSING_FRAME_SIZE;
}

// Ctrl-C and termination requests during one flash: what the rule decides is said
// on stderr (or as a "signal" object) and a stop goes to the run's port driver and
// clock.
class CFlashControl : public IStopSignalSink
{
public:
    CFlashControl(CTerminalProgressView& view, IClock& realClock) : m_View(view), m_Rule(realClock) {}

    CRunStop& Stop() { return m_Stop; }
    int ExitCode() { return m_Rule.ExitCode(); }
    void SetDriver(CCountingPortDriver* pDriver)
    {
        std::lock_guard<std::mutex> lock(m_csState);
        m_pDriver = pDriver;
    }
    // The run's driver goes: what it counted is kept.
    void ReleaseDriver()
    {
        std::lock_guard<std::mutex> lock(m_csState);
        if (m_pDriver != nullptr && m_pDriver->Phase() == RUN_PHASE_AFTER)
            m_bClosingSent = true;
        m_pDriver = nullptr;
    }
    void SetRunOver()
    {
        std::lock_guard<std::mutex> lock(m_csState);
        m_bRunOver = true;
    }
    bool ClosingSent()
    {
        std::lock_guard<std::mutex> lock(m_csState);
        return m_bClosingSent;
    }

    void OnStopSignal(int nSignal) override
    {
        int nPhase = RUN_PHASE_BEFORE;
        {
            std::lock_guard<std::mutex> lock(m_csState);
            if (m_bRunOver)
                nPhase = RUN_PHASE_AFTER;
            else if (m_pDriver != nullptr)
                nPhase = m_pDriver->Phase();
        }
        const char* pszSignal = nSignal == STOP_SIGNAL_INTERRUPT ? "interrupt" : "terminate";
        if (m_Rule.OnSignal(nSignal, nPhase) == STOP_ACTION_WARN)
        {
            m_View.Note("vuqctl flash: Ctrl-C: stopping now can leave the handset unusable, so the update goes on; "
                        "press Ctrl-C again within 5 s to stop it",
                        JsonText({{"kind", "signal"}, {"signal", pszSignal}, {"action", "warned"}}));
            return;
        }
        if (m_Stop.IsRequested())
            return;
        m_View.MuteMessages();
        m_Stop.Request();
        m_View.Note(nPhase == RUN_PHASE_SENDING ? "vuqctl flash: stopping after the piece that is going out"
                                                : "vuqctl flash: stopping",
                    JsonText({{"kind", "signal"}, {"signal", pszSignal}, {"action", "stopping"}}));
    }

private:
    CTerminalProgressView& m_View;
    CInterruptRule m_Rule;
    CRunStop m_Stop;
    std::mutex m_csState;
    CCountingPortDriver* m_pDriver = nullptr;
    bool m_bRunOver = false;
    bool m_bClosingSent = false;
};

// What the handset has after a stop, in words.
std::string StoppedText(CTerminalProgressView& view, bool bAfter)
{
    QWORD qwTotal = view.BytesTotal();
    QWORD qwSent = view.BytesSent();
    char szText[256];
    if (qwSent == 0)
        return "nothing was sent: the handset is unchanged";
    if (bAfter)
    {
        std::snprintf(szText, sizeof(szText), "the handset had received the whole update (%u frame(s), %llu bytes)",
                      view.FramesSent(), static_cast<unsigned long long>(qwSent));
        return szText;
    }
    std::snprintf(szText, sizeof(szText),
                  "the handset received %u whole frame(s) and %llu of %llu bytes: it may not start until it is "
                  "flashed again",
                  view.FramesSent(), static_cast<unsigned long long>(qwSent),
                  static_cast<unsigned long long>(qwTotal));
    return szText;
}

DWORD ScaledWriteLimit(DWORD dwTimeScale)
{
    constexpr DWORD MIN_WRITE_LIMIT_MS = 200;
    DWORD dwLimit = dwTimeScale > 1 ? PORT_WRITE_LIMIT_MS / dwTimeScale : PORT_WRITE_LIMIT_MS;
    return dwLimit < MIN_WRITE_LIMIT_MS ? MIN_WRITE_LIMIT_MS : dwLimit;
}

// The virtual handset of --simulate, its transport, and the port driver that
// reaches it: the platform's tty driver on a pseudo-terminal, a driver of the
// in-process bus otherwise.
struct SIMULATED_HANDSET
{
    std::unique_ptr<IHandsetTransport> pTransport;
    std::unique_ptr<CSimPortDriver> pBusDriver;   // in process only
    std::unique_ptr<CVirtualHandset> pHandset;
    IPortDriver* pDriver = nullptr;
    // A simulated run keeps the PC awake only in this record.
    CSimSleepGuard sleepGuard;

    bool IsInProcess() const { return pBusDriver != nullptr; }
};

// False (with the reason on stderr) when the transport asked for is not there.
bool MakeSimulatedHandset(const FLASH_OPTIONS& options, CLocalMachine& machine, int nDialect,
                          SIMULATED_HANDSET* pSim)
{
    if (options.strSimTransport != SIM_TRANSPORT_IN_PROCESS)
        pSim->pTransport = CreatePtyHandsetTransport();
    if (!pSim->pTransport && options.strSimTransport == SIM_TRANSPORT_PTY)
    {
        std::fprintf(stderr, "vuqctl flash: the virtual handset could not open a pseudo-terminal\n");
        return false;
    }
    if (pSim->pTransport)
    {
        pSim->pDriver = machine.PortDriver();
    }
    else
    {
        auto pBus = std::make_unique<CSimPortBus>();
        pSim->pBusDriver = std::make_unique<CSimPortDriver>(*pBus, ScaledWriteLimit(options.dwTimeScale));
        pSim->pDriver = pSim->pBusDriver.get();
        pSim->pTransport = std::move(pBus);
    }
    pSim->pHandset = std::make_unique<CVirtualHandset>(machine.Clock(), *pSim->pTransport, nDialect);
    // With --log the log records what the handset flashed.
    pSim->pHandset->SetPartDigests(CRunLog::Attached() != nullptr);
    machine.Context().pSleepGuard = &pSim->sleepGuard;
    SIM_FAULT_TARGETS targets;
    targets.pHandset = pSim->pHandset.get();
    targets.pClock = &machine.Clock();
    for (const SIM_FAULT* pFault : options.faults)
        ApplySimFault(*pFault, targets);
    return true;
}

// The run's port driver and clock in front of the machine's.
class CRunFront
{
public:
    CRunFront(IPortDriver& driver, CLocalMachine& machine, DWORD dwTimeScale, CFlashControl& control,
              CTerminalProgressView& view)
        : m_Counting(driver, control.Stop()), m_Clock(machine.Clock(), dwTimeScale, control.Stop()),
          m_Control(control), m_View(view)
    {
        m_Counting.SetObserver(&view);
        m_Clock.SetObserver(&view);
        view.SetRunClock(&m_Clock);
        control.SetDriver(&m_Counting);
    }
    ~CRunFront()
    {
        m_View.SetRunClock(nullptr);
        m_Control.ReleaseDriver();
    }
    CRunFront(const CRunFront&) = delete;
    CRunFront& operator=(const CRunFront&) = delete;

    CCountingPortDriver& Driver() { return m_Counting; }
    CRunClock& Clock() { return m_Clock; }

private:
    CCountingPortDriver m_Counting;
    CRunClock m_Clock;
    CFlashControl& m_Control;
    CTerminalProgressView& m_View;
};

int FlashCurrent(const FLASH_OPTIONS& options, CTerminalProgressView& view, CFlashControl& control)
{
    COSUtil util;
    int nCode = 0;
    if (OpenImage("flash", options.strImage, util, &nCode) != EXIT_OK)
    {
        std::fprintf(stderr, "vuqctl flash: %s: nothing was sent (run result %d)\n", options.strImage.c_str(),
                     RUN_PREPARE_FAILED);
        return RUN_PREPARE_FAILED;
    }
    view.SetTotal(CurrentRunBytes(util));

    // A port that is there but cannot be opened would only be tried for 100 s.
    if (!options.bSimulate &&
        (!IsUsablePortName(options.strPort, "flash") || !IsOpenablePortName(options.strPort, "flash")))
        return RUN_NO_PORT;

    std::unique_ptr<CLocalMachine> pMachine =
        CreateLocalMachine(&view, options.dwTimeScale, ScaledWriteLimit(options.dwTimeScale));
    CLocalMachine& machine = *pMachine;
    SIMULATED_HANDSET sim;
    IPortDriver* pDriver = machine.PortDriver();
    if (options.bSimulate)
    {
        if (!MakeSimulatedHandset(options, machine, HANDSET_DIALECT_CURRENT, &sim))
            return RUN_NO_PORT;
        pDriver = sim.pDriver;
        view.SetPortName("virtual handset");
    }
    else
    {
        view.SetPortName(options.strPort);
    }
    CRunFront front(*pDriver, machine, options.dwTimeScale, control, view);
    machine.Context().pPortDriver = &front.Driver();
    machine.Context().pClock = &front.Clock();
    CDownloader link(machine.Context());
    front.Clock().WatchEvent(link.m_PortInfo[0].hArrivalEvent, WATCHED_EVENT_ARRIVAL);
    front.Clock().WatchEvent(link.m_PortInfo[0].hRemovalEvent, WATCHED_EVENT_REMOVAL);
    CDeviceChangeHandler handler(link);

    CVirtualHandset* pHandset = sim.pHandset.get();
    std::unique_ptr<IDeviceNotifier> pNotifier;
    if (options.bSimulate)
        pNotifier = CreateSimulatedDeviceNotifier(*pHandset);
    else
        pNotifier = CreatePortNameWatcher(options.strPort);
    if (!pNotifier->Start(&handler))
    {
        std::fprintf(stderr, "vuqctl flash: device events cannot be watched: %s\n", GetLastErrorText());
        return RUN_NO_PORT;
    }
    if (pHandset != nullptr && !pHandset->EnterDownloaderMode())
    {
        std::fprintf(stderr, "vuqctl flash: the virtual handset could not open a pseudo-terminal\n");
        pNotifier->Stop();
        return RUN_NO_PORT;
    }

    int nResult = RUN_NO_PORT;
    view.StartTicking();
    if (!control.Stop().IsRequested())
    {
        UPDATE_RUN_CONFIG config{.pDownloader = &link, .pOSUtil = &util, .pView = &view, .bManageHost = false};
        nResult = CUpdateWorker(config).Run();
    }
    control.SetRunOver();

    pNotifier->Stop();
    if (pHandset != nullptr)
        pHandset->Shutdown();
    view.Finish();
    if (pHandset != nullptr)
        PrintHandsetRecord(*pHandset, view, options.bJson);
    return nResult;
}

int FlashLegacy(const FLASH_OPTIONS& options, CTerminalProgressView& view, CFlashControl& control)
{
    if (!options.bSimulate && !IsUsablePortName(options.strPort, "flash --legacy"))
        return EXIT_LEGACY_FAILED;
    view.SetTotal(LegacyRunBytes(options.strImage));
    std::unique_ptr<CLocalMachine> pMachine =
        CreateLocalMachine(&view, options.dwTimeScale, ScaledWriteLimit(options.dwTimeScale));
    CLocalMachine& machine = *pMachine;
    // The staging file lives in a private folder of its own, never next to IMAGE.
    std::string strStaging;
    if (!MakePrivateTempFolder(&strStaging))
        return EXIT_LEGACY_FAILED;
    std::error_code ec;

    IPortDriver* pPort = machine.PortDriver();
    std::string strPort = options.strPort;
    SIMULATED_HANDSET sim;
    std::unique_ptr<IDeviceEvents> pLink;
    if (options.bSimulate)
    {
        if (!MakeSimulatedHandset(options, machine, HANDSET_DIALECT_LEGACY, &sim))
        {
            std::filesystem::remove_all(strStaging, ec);
            return EXIT_LEGACY_FAILED;
        }
        pPort = sim.pDriver;
        if (sim.IsInProcess())
        {
            // The bus's alias follows the handset to its current endpoint.
            strPort = SIM_PORT_ALIAS;
        }
        else
        {
            // A name in the private folder follows the handset's current node.
            strPort = (std::filesystem::path(strStaging) / "ttyVUQ").string();
            pLink = CreateStableDeviceName(strPort);
            sim.pHandset->SetEventSink(pLink.get());
        }
        if (!sim.pHandset->EnterDownloaderMode())
        {
            sim.pHandset->SetEventSink(nullptr);
            std::fprintf(stderr, "vuqctl flash --legacy: the virtual handset could not open a pseudo-terminal\n");
            std::filesystem::remove_all(strStaging, ec);
            return EXIT_LEGACY_FAILED;
        }
    }
    CVirtualHandset* pHandset = sim.pHandset.get();
    view.SetPortName(strPort);
    view.ShowReopenWait(LEGACY_REOPEN_PAUSE_MS + LEGACY_REOPEN_LIMIT_MS + LEGACY_REOPEN_INTERVAL_MS);
    CRunFront front(*pPort, machine, options.dwTimeScale, control, view);
    view.StartTicking();

    // Start once the port can be opened, as the step page enables its UPDATE button.
    CPortWatcher watcher(front.Driver(), front.Clock(), strPort.c_str());
    CEvent ready(true, false);
    watcher.Start([&ready](bool bReady) {
        if (bReady)
            ready.Set();
    });
    int nResult = EXIT_LEGACY_FAILED;
    view.BeginPortWait(LEGACY_PORT_WAIT_MS);
    int nWait = front.Clock().WaitForEvent(ready, LEGACY_PORT_WAIT_MS);
    view.EndPortWait();
    watcher.Stop();
    if (nWait != EVENT_SIGNALLED || control.Stop().IsRequested())
    {
        if (!control.Stop().IsRequested())
            std::fprintf(stderr, "vuqctl flash --legacy: %s: no download port appeared\n", strPort.c_str());
    }
    else
    {
        LEGACY_RUN_CONFIG config{.clock = front.Clock(),
                                 .port = front.Driver(),
                                 .pView = &view,
                                 .strImagePath = options.strImage,
                                 .strStagingDir = strStaging,
                                 .strPortName = strPort,
                                 .dwHostCode = GetLegacyHostCode(machine.Context().pHostVersion),
                                 .pState = nullptr,
                                 .pSleepGuard = machine.Context().pSleepGuard};
        nResult = RunLegacyUpdate(config);
    }
    control.SetRunOver();

    if (pHandset != nullptr)
    {
        pHandset->SetEventSink(nullptr);
        pHandset->Shutdown();
    }
    view.Finish();
    if (pHandset != nullptr)
        PrintHandsetRecord(*pHandset, view, options.bJson);
    std::filesystem::remove_all(strStaging, ec);
    return nResult;
}

// The last words of a flash: a line for the person and, in JSON, the "result" object.
int EndFlash(const FLASH_OPTIONS& options, CTerminalProgressView& view, CFlashControl& control, int nResult)
{
    const char* pszVerb = options.bLegacy ? "vuqctl flash --legacy" : "vuqctl flash";
    bool bOk = options.bLegacy ? nResult == LEGACY_RUN_DONE : nResult == RUN_OK;
    const char* pszMeaning = bOk ? "flashed" : (options.bLegacy ? "the update failed" : RunResultText(nResult));
    int nExit = bOk ? EXIT_OK : (options.bLegacy ? EXIT_LEGACY_FAILED : nResult);
    int nStopExit = control.ExitCode();
    std::string strStopped;
    if (nStopExit != 0)
    {
        nExit = nStopExit;
        strStopped = StoppedText(view, control.ClosingSent());
    }

    if (nStopExit != 0)
    {
        std::fprintf(stderr, "%s: %s: stopped by %s: %s\n", pszVerb, options.strImage.c_str(),
                     nStopExit == EXIT_INTERRUPTED ? "Ctrl-C" : "a termination request", strStopped.c_str());
    }
    else if (bOk)
    {
        std::fprintf(options.bJson ? stderr : stdout, "%s: %s: flashed\n", pszVerb, options.strImage.c_str());
    }
    else if (options.bLegacy)
    {
        std::fprintf(stderr, "%s: %s: the update failed\n", pszVerb, options.strImage.c_str());
    }
    else
    {
        std::fprintf(stderr, "%s: %s: failed with run result %d: %s\n", pszVerb, options.strImage.c_str(), nResult,
                     pszMeaning);
    }
    std::fflush(stdout);
    std::fflush(stderr);

    nlohmann::json result = {{"kind", "result"},
                             {"code", nResult},
                             {"meaning", pszMeaning},
                             {"exit", nExit},
                             {"frames_sent", view.FramesSent()},
                             {"bytes_sent", view.BytesSent()},
                             {"unfinished_frame_bytes", view.UnfinishedFrameBytes()},
                             {"stopped", nStopExit != 0},
                             {"signal", nullptr}};
    if (nStopExit != 0)
    {
        result["signal"] = nStopExit == EXIT_INTERRUPTED ? "interrupt" : "terminate";
        result["handset"] = strStopped;
    }
    view.EmitJson(JsonText(result));
    if (CRunLog* pLog = CRunLog::Attached())
        pLog->SetRunResult(nResult, pszMeaning);
    return nExit;
}

// The image described in the run log (--log): its size, digest and parse verdict.
void DescribeImageInLog(const FLASH_OPTIONS& options)
{
    CRunLog* pLog = CRunLog::Attached();
    if (pLog == nullptr)
        return;
    pLog->DescribeImage(options.strImage, &ImageParseVerdict);
}

int RunFlash(const FLASH_OPTIONS& options)
{
    DescribeImageInLog(options);
    CClock realClock(1);
    int nOutput = options.bJson ? PROGRESS_OUTPUT_JSON
                                : (IsStdoutTerminal() ? PROGRESS_OUTPUT_TERMINAL : PROGRESS_OUTPUT_LINES);
    CTerminalProgressView view(nOutput, options.bLegacy ? 2 : 1, realClock);
    CFlashControl control(view, realClock);
    std::unique_ptr<CStopSignalWatch> pWatch = WatchStopSignals(control);
    int nResult = options.bLegacy ? FlashLegacy(options, view, control) : FlashCurrent(options, view, control);
    view.Finish();
    return EndFlash(options, view, control, nResult);
}
}

void AddFlashVerb(CLI::App& app, int* pnExit)
{
    auto pOptions = std::make_shared<FLASH_OPTIONS>();
    CLI::App* pVerb = app.add_subcommand(
        "flash", "Flash IMAGE into a handset that is already in its USB-downloader mode (IMAGE is read in place)");
    // -v may also follow the verb.
    pVerb->fallthrough();
    CLI::Option* pPort = pVerb->add_option("--port", pOptions->strPort,
                                           std::string("The download port's device name, e.g. ") + PORT_NAME_EXAMPLE);
    CLI::Option* pSimulate = pVerb->add_flag("--simulate", pOptions->bSimulate, "Flash the built-in virtual handset");
    pPort->excludes(pSimulate);
    pVerb->add_option("--sim-transport", pOptions->strSimTransport,
                      "Where the virtual handset lives: pty (a pseudo-terminal, the default where there is one) or "
                      "in-process")
        ->check(CLI::IsMember({SIM_TRANSPORT_PTY, SIM_TRANSPORT_IN_PROCESS}))
        ->needs(pSimulate);
    pVerb->add_option("--simulate-fault", pOptions->faultNames,
                      "Make the virtual handset fail (repeatable): stall, drop, fatal-verdict, no-return, "
                      "not-compatible")
        ->allow_extra_args(false)
        ->needs(pSimulate);
    pVerb->add_flag("--legacy", pOptions->bLegacy, "Run the legacy updater's exchange (older handsets)");
    pVerb->add_option("--time-scale", pOptions->dwTimeScale,
                      "Run every wait this many times faster (for trying the virtual handset quickly; default 1)")
        ->check(CLI::Range(1, 10000));
    pVerb->add_flag("--json", pOptions->bJson,
                    "Write JSON Lines on standard output: stages, progress, messages, port waits and the result");
    pVerb->add_option("IMAGE", pOptions->strImage, "The firmware image file")->required();
    pVerb->callback([pOptions, pnExit] {
        if (pOptions->strPort.empty() && !pOptions->bSimulate)
        {
            std::fprintf(stderr, "vuqctl flash: give the download port (--port PATH) or --simulate\n");
            *pnExit = EXIT_USAGE;
            return;
        }
        std::string strError;
        if (!FindSimFaults(pOptions->faultNames, true, &pOptions->faults, &strError))
        {
            std::fprintf(stderr, "vuqctl flash: %s", strError.c_str());
            *pnExit = EXIT_USAGE;
            return;
        }
        *pnExit = RunFlash(*pOptions);
    });
}
