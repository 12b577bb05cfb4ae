// A whole desktop with a handset on its USB link, for update runs: the simulated
// host with the sync software running, the handset's remote-API side whose agent
// puts the virtual handset into its downloader mode once the sync software has
// let go of the link, the link over the handset's transport (by default a
// pseudo-terminal and the production tty driver, or the in-process bus; bulk pipes
// over it on a Vista-generation host), the device-change handling fed by the handset,
// the image container on "temp.dat" in TEMP, and a recording progress window.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/UpdateWorker.h"
#include "host/SyncService.h"
#include "image/OSUtil.h"
#include "link/DeviceChange.h"
#include "link/Downloader.h"
#include "testsupport/fakes/PortBulkUsb.h"
#include "testsupport/fakes/RecordingProgressView.h"
#include "sim/handset/SimDeviceNotifier.h"
#include "sim/desk/SimHost.h"
#include "sim/desk/SimRemoteApi.h"
#include "sim/desk/SimSleepGuard.h"
#include "sim/handset/VirtualHandset.h"
#include "testsupport/posix/HandsetLink.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/RecordingMessageBox.h"

// Every wait of a run is 40 times shorter: the 10 s closing pause takes 250 ms, a
// 60 s port wait 1.5 s, and the handset has 375 ms of real time to leave the bus
// after phase 1, which stays ample on a loaded machine under the sanitizers.
constexpr DWORD RIG_CLOCK_SCALE = 40;
// Real-time limit of the test's own waits: generous, they end as soon as the
// awaited thing happens.
constexpr DWORD RIG_REAL_WAIT_MS = 20000;

// The port's write limit: far above what a handset that reads needs, short enough
// for runs whose handset stops reading.
constexpr DWORD RIG_WRITE_LIMIT_MS = 2000;

// The three files the update leaves in TEMP.
constexpr const char* RIG_TEMP_FILES[] = {"Tessik_Console.exe", "temp.dat", "Brenmor.exe"};

// The progress window, which also notes how many times the bar had changed when the
// phase-1 download was accepted (caption 131).
class CRigView : public CRecordingProgressView
{
public:
    void SetCaption(const char* pszText) override;
    void SetPercent(const char* pszText) override;
    // -1 when caption 131 was never shown.
    int BarChangesAtPhase1End();
    // Called on the run's thread with each percent text before it is recorded (the
    // link writes one after each piece of a frame from phase 2 on).
    void SetPercentHook(std::function<void(const char*)> fnHook);

private:
    std::mutex m_csPhase1;
    int m_nBarChangesAtPhase1End = -1;
    std::function<void(const char*)> m_fnPercentHook;
};

enum RIG_HOST
{
    RIG_HOST_FILE_PATH = 0,   // host 5.1: the file transport, no connectivity service
    RIG_HOST_VISTA = 1,       // host 6.0: bulk pipes, the service kept stopped
};

class CUpdateRig
{
public:
    // nLink: the handset's transport (HANDSET_LINK). pSleepGuard: the run's sleep
    // guard; null: the rig's recording one (m_SleepGuard).
    CUpdateRig(const CImageBuilder& image, int nHost, int nLink = HANDSET_LINK_PTY, ISleepGuard* pSleepGuard = nullptr);
    ~CUpdateRig();
    CUpdateRig(const CUpdateRig&) = delete;
    CUpdateRig& operator=(const CUpdateRig&) = delete;

    // Runs the worker on this thread and returns its result.
    int Run();

    // Waits until the handset has recorded nCount frames and a little longer, so that
    // a frame sent beyond them would be seen too; returns every frame it recorded.
    std::vector<HANDSET_FRAME> FramesAfterRun(size_t nCount);

    bool TempFileExists(const char* pszName) const;
    void RemoveTempFile(const char* pszName);
    const std::vector<BYTE>& AgentBytes() const { return m_Agent; }

    // Download buffers: the 1-based allocation that fails (0: none), and what was seen.
    void SetFailingAllocation(int nAllocation) { m_nFailAt = nAllocation; }
    int LiveBuffers();
    int MaxLiveBuffers();
    int Allocations();

    CImageBuilder m_Image;
    CClock m_Clock{RIG_CLOCK_SCALE};
    CTempDir m_Temp;
    CSimHost m_Host{&m_Clock};
    CSimRemoteApi m_RemoteApi;
    CHandsetLink m_Link;
    CPortBulkUsb m_Bulk{m_Link.Driver()};
    CRecordingMessageBox m_Box;
    CSimSleepGuard m_SleepGuard;
    PlatformContext m_Platform;
    CVirtualHandset m_Handset{m_Clock, m_Link.Transport()};
    CSimDeviceNotifier m_Notifier{m_Handset};
    std::unique_ptr<CDownloader> m_pLink;
    std::unique_ptr<CDeviceChangeHandler> m_pHandler;
    std::unique_ptr<CSimAgentStart> m_pAgentStart;
    COSUtil m_Util;
    CRigView m_View;
    CSyncServiceControl m_SyncService;
    bool m_bImageParsed = false;
    // False: the agent starts but the handset never enters its downloader mode.
    bool m_bHandsetAnswers = true;
    bool m_bManageHost = true;

private:
    std::vector<BYTE> m_Agent;
    std::mutex m_csBuffers;
    int m_nFailAt = 0;
    int m_nAllocations = 0;
    int m_nLive = 0;
    int m_nMaxLive = 0;
};
