/*
 * Assembles the simulated desktop and handset for an update run, runs the update worker against it
 * and counts the download buffers the worker asks for. The constructor writes the three TEMP
 * files, sets the host version and starts its sync software, fills the platform context with the
 * rig's fakes, starts device-change notices and hooks the agent start to the handset. CRigView
 * records how often the overall bar had changed when the phase-1 caption appears and passes each
 * percent text to an optional hook. The destructor stops the agent hook, the notifier and the
 * handset before the members go.
 */
#include "testsupport/posix/UpdateRig.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include "res/Strings.h"
#include "testsupport/TestFiles.h"

namespace
{
}

void CRigView::SetCaption(const char* pszText)
{
    // The caption is compared as text with the loaded string.
    if (std::string(pszText) == LoadVuqString(IDS_STEP_UPDATE_SYSTEM))
    {
        std::lock_guard<std::mutex> lock(m_csPhase1);
        m_nBarChangesAtPhase1End = static_cast<int>(Bar(PROGRESS_BAR_OVERALL).History().size());
    }
    CRecordingProgressView::SetCaption(pszText);
}

void CRigView::SetPercent(const char* pszText)
{
    std::function<void(const char*)> fnHook;
    {
        std::lock_guard<std::mutex> lock(m_csPhase1);
        // Copied under the lock and called outside it, so the hook runs without m_csPhase1 held
        // and may call SetPercentHook.
        fnHook = m_fnPercentHook;
    }
    if (fnHook)
        fnHook(pszText);
    CRecordingProgressView::SetPercent(pszText);
}

void CRigView::SetPercentHook(std::function<void(const char*)> fnHook)
{
    std::lock_guard<std::mutex> lock(m_csPhase1);
    m_fnPercentHook = std::move(fnHook);
}

int CRigView::BarChangesAtPhase1End()
{
    std::lock_guard<std::mutex> lock(m_csPhase1);
    return m_nBarChangesAtPhase1End;
}

// Members are built in declaration order, so m_Link exists before m_Bulk and m_Handset take its
// driver and transport.
CUpdateRig::CUpdateRig(const CImageBuilder& image, int nHost, int nLink, ISleepGuard* pSleepGuard)
    : m_Image(image), m_Link(nLink, RIG_WRITE_LIMIT_MS), m_Agent(PatternBytes(300, 0x31))
{
    // TEMP holds what the wizard put there: the image, the agent and the other tool.
    m_Image.WriteTo(m_Temp.File("temp.dat"));
    WriteWholeFile(m_Temp.File("Tessik_Console.exe"), m_Agent);
    WriteWholeFile(m_Temp.File("Brenmor.exe"), PatternBytes(200, 0x77));

    // The desktop: the sync software runs and holds the link. Only the Vista-generation
    // host has the connectivity service.
    if (nHost == RIG_HOST_VISTA)
        m_Host.SetVersion(6, 0);
    else
        m_Host.SetVersion(5, 1);
    m_Host.SetServicePresent(nHost == RIG_HOST_VISTA);
    m_Host.SetEnvironment("TEMP", m_Temp.Path().c_str());
    m_Host.StartSyncSoftware();

    m_Platform.pClock = &m_Clock;
    m_Platform.pPortDriver = &m_Link.Driver();
    m_Platform.pBulkUsb = &m_Bulk;
    m_Platform.pRemoteApi = &m_RemoteApi;
    AttachHost(m_Platform, m_Host);
    m_Platform.pMessageBox = &m_Box;
    // Null selects the rig's own recording guard.
    m_Platform.pSleepGuard = pSleepGuard != nullptr ? pSleepGuard : &m_SleepGuard;

    // The downloader is given m_Platform, so the context is filled first.
    m_pLink = std::make_unique<CDownloader>(m_Platform);
    m_pHandler = std::make_unique<CDeviceChangeHandler>(*m_pLink);
    // Started only once the handler exists.
    m_Notifier.Start(m_pHandler.get());
    m_Handset.SetDelays(100, 100, 300);

    // The agent, once started, waits for the sync software to let go of the link and
    // then puts the handset into its downloader mode.
    m_pAgentStart = std::make_unique<CSimAgentStart>(&m_Host, &m_Clock, [this] {
        // Read when the agent starts, so a test may clear m_bHandsetAnswers after construction.
        if (m_bHandsetAnswers)
            m_Handset.EnterDownloaderMode();
    });
    m_RemoteApi.SetAgentStartHook(m_pAgentStart->Hook());

    int nErr = 0;
    // The error code is dropped; only success is kept.
    m_bImageParsed = m_Util.InitFile(m_Temp.File("temp.dat").c_str(), &nErr);
}

CUpdateRig::~CUpdateRig()
{
    // The agent hook goes first, then notices stop, then the handset, all before the image file is
    // closed.
    m_pAgentStart.reset();
    m_Notifier.Stop();
    m_Handset.Shutdown();
    m_Util.Close();
}

int CUpdateRig::Run()
{
    UPDATE_RUN_CONFIG config{.pDownloader = m_pLink.get(),
                             .pOSUtil = &m_Util,
                             .pView = &m_View,
                             .bManageHost = m_bManageHost,
                             .fnAllocate = [this](size_t nLen) -> BYTE* {
                                 std::lock_guard<std::mutex> lock(m_csBuffers);
                                 // Every request is counted, the failing one too: with m_nFailAt 3
                                 // the third call returns null and leaves m_nLive alone; 0 never
                                 // matches, as the count starts at 1.
                                 if (++m_nAllocations == m_nFailAt)
                                     return nullptr;
                                 BYTE* pBuf = new (std::nothrow) BYTE[nLen];
                                 // Only successful allocations count as live.
                                 if (pBuf != nullptr && ++m_nLive > m_nMaxLive)
                                     m_nMaxLive = m_nLive;
                                 return pBuf;
                             },
                             .fnFree =
                                 [this](BYTE* pBuf) {
                                     std::lock_guard<std::mutex> lock(m_csBuffers);
                                     --m_nLive;
                                     delete[] pBuf;
                                 },
                             .pSyncService = &m_SyncService};
    // The worker runs on the caller's thread with the rig's downloader, util, view and buffer
    // functions.
    return CUpdateWorker(config).Run();
}

std::vector<HANDSET_FRAME> CUpdateRig::FramesAfterRun(size_t nCount)
{
    // The result is not checked; a short list shows up in the test's comparison of Frames.
    m_Handset.WaitForFrames(nCount, RIG_REAL_WAIT_MS);
    // Every byte of the run was written before Run returned; a short real pause lets
    // the handset's thread record anything beyond the expected frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return m_Handset.Frames();
}

bool CUpdateRig::TempFileExists(const char* pszName) const
{
    std::error_code ec;
    // The error_code form does not throw; an error reads as absent.
    return std::filesystem::exists(m_Temp.File(pszName), ec);
}

void CUpdateRig::RemoveTempFile(const char* pszName)
{
    std::error_code ec;
    // A missing file or failed removal is ignored.
    std::filesystem::remove(m_Temp.File(pszName), ec);
}

int CUpdateRig::LiveBuffers()
{
    std::lock_guard<std::mutex> lock(m_csBuffers);
    return m_nLive;
}

int CUpdateRig::MaxLiveBuffers()
{
    std::lock_guard<std::mutex> lock(m_csBuffers);
    return m_nMaxLive;
}

int CUpdateRig::Allocations()
{
    std::lock_guard<std::mutex> lock(m_csBuffers);
    return m_nAllocations;
}
