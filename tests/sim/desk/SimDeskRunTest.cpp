// Whole updates of the current updater on the wizards' simulated desk, as
// --simulate runs them: in the desk's private folder under a real TEMP, with and
// without each named fault. Whatever the run does, the real TEMP's files stay byte
// for byte as they were and the private folder is gone when the desk is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/UpdateWorker.h"
#include "image/OSUtil.h"
#include "link/DeviceChange.h"
#include "link/Downloader.h"
#include "sim/desk/SampleFiles.h"
#include "sim/desk/SimDesk.h"
#include "sim/desk/SimFaults.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/RecordingMessageBox.h"
#include "testsupport/fakes/RecordingProgressView.h"
#include "testsupport/TestFiles.h"

namespace
{
constexpr DWORD DESK_TIME_SCALE = 40;
// The slow remote API connects 1 s before the 5 s wait ends: a slower clock keeps
// that second 200 ms of real time, so a loaded machine cannot turn it into a failure.
constexpr DWORD SLOW_CONNECT_TIME_SCALE = 5;

bool Exists(const std::string& strPath)
{
    std::error_code ec;
    return std::filesystem::exists(strPath, ec);
}

// The desk announces the handset before the link that handles it exists. The
// handset's thread reads the target while the test sets it.
class CForwardedEvents : public IDeviceEvents
{
public:
    void OnDeviceArrival(const char* pszName) override
    {
        if (IDeviceEvents* pTarget = m_pTarget.load())
            pTarget->OnDeviceArrival(pszName);
    }
    void OnDeviceRemoval(const char* pszName) override
    {
        if (IDeviceEvents* pTarget = m_pTarget.load())
            pTarget->OnDeviceRemoval(pszName);
    }
    std::atomic<IDeviceEvents*> m_pTarget{nullptr};
};

// A real TEMP (a fresh folder, served by a simulated host's environment) and what
// a run on the desk in its private folder did.
struct DESK_RUN
{
    int nResult = -1;
    std::string strFolder;         // the private folder
    bool bImageLeft = true;        // in the private folder after the run
    bool bAgentLeft = true;
    bool bFolderGoneAfter = false; // once the desk is gone
    std::vector<std::string> boxes;
    std::string strFrames;         // what the handset received: one letter per frame
};

// P phase 1, R reserve region, M module, O operating system, C closing, x bad or cut.
std::string FrameLetters(CVirtualHandset& handset)
{
    std::string strLetters;
    for (const HANDSET_FRAME& frame : handset.Frames())
    {
        switch (frame.nKind)
        {
        case HANDSET_FRAME_PHASE1: strLetters += 'P'; break;
        case HANDSET_FRAME_RESERVE: strLetters += 'R'; break;
        case HANDSET_FRAME_MODULE: strLetters += 'M'; break;
        case HANDSET_FRAME_OS: strLetters += 'O'; break;
        case HANDSET_FRAME_CLOSING: strLetters += 'C'; break;
        default: strLetters += 'x'; break;
        }
    }
    return strLetters;
}

// nFrames: how many frames the handset should have received; the record is read
// once it has them, or after a while, and a little later, so that one more is seen too.
DESK_RUN RunOnDesk(const std::string& strRealTemp, const SIM_FAULT* pFault, size_t nFrames,
                   DWORD dwTimeScale = DESK_TIME_SCALE)
{
    DESK_RUN run;
    CSimHost realHost;
    realHost.SetEnvironment("TEMP", strRealTemp.c_str());
    CForwardedEvents events;
    {
        CSimDesk desk(dwTimeScale, &realHost.HostEnvironment(), &events);
        if (!desk.UsePrivateTemp())
            return run;
        run.strFolder = desk.TempFolder();
        if (pFault != nullptr)
            desk.ApplyFault(*pFault);

        CRecordingMessageBox box;
        PlatformContext platform = desk.Platform();
        platform.pMessageBox = &box;
        CDownloader link(platform);
        CDeviceChangeHandler handler(link);
        events.m_pTarget = &handler;

        COSUtil util;
        int nErr = 0;
        util.InitFile((run.strFolder + "/" + SAMPLE_IMAGE_FILE).c_str(), &nErr);
        CRecordingProgressView view;
        UPDATE_RUN_CONFIG config{.pDownloader = &link, .pOSUtil = &util, .pView = &view};
        run.nResult = CUpdateWorker(config).Run();
        util.Close();
        // No announcement may reach the handler once it is gone: the handset stops
        // announcing (waiting for one in progress) before the handler's scope ends.
        desk.Handset().SetEventSink(nullptr);
        events.m_pTarget = nullptr;

        run.bImageLeft = Exists(run.strFolder + "/" + SAMPLE_IMAGE_FILE);
        run.bAgentLeft = Exists(run.strFolder + "/" + SAMPLE_AGENT_FILE);
        run.boxes = box.Texts();
        desk.Handset().WaitForFrames(nFrames, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run.strFrames = FrameLetters(desk.Handset());
        for (const RECORDED_MESSAGE_BOX& viewBox : view.MessageBoxes())
            run.boxes.push_back(viewBox.strText);
    }
    run.bFolderGoneAfter = !run.strFolder.empty() && !Exists(run.strFolder);
    return run;
}

bool HasBox(const DESK_RUN& run, const char* pszText)
{
    for (const std::string& strBox : run.boxes)
    {
        if (strBox.find(pszText) != std::string::npos)
            return true;
    }
    return false;
}

// A TEMP prepared for a real update: its image and agent.
struct REAL_TEMP
{
    CTempDir dir;
    std::vector<BYTE> image = CImageBuilder().Build();
    std::vector<BYTE> agent = std::vector<BYTE>(777, 0x5A);

    REAL_TEMP()
    {
        WriteWholeFile(dir.File(SAMPLE_IMAGE_FILE), image);
        WriteWholeFile(dir.File(SAMPLE_AGENT_FILE), agent);
    }
    void ExpectUnchanged() const
    {
        EXPECT_TRUE(ReadWholeFile(dir.File(SAMPLE_IMAGE_FILE)) == image) << "temp.dat in the real TEMP changed";
        EXPECT_TRUE(ReadWholeFile(dir.File(SAMPLE_AGENT_FILE)) == agent) << "the agent in the real TEMP changed";
        std::error_code ec;
        size_t nEntries = 0;
        for (auto it = std::filesystem::directory_iterator(dir.Path(), ec); !ec && it != std::filesystem::directory_iterator();
             ++it)
            ++nEntries;
        EXPECT_EQ(nEntries, 2u) << "the real TEMP holds only its own two files";
    }
};
}

// A successful run deletes its image and agent, as a real run does, but only the
// copies in its private folder: the real TEMP's stay byte for byte, and the
// folder goes with the desk.
TEST(SimDeskRun, SuccessDeletesOnlyThePrivateCopies)
{
    REAL_TEMP temp;
    DESK_RUN run = RunOnDesk(temp.dir.Path(), nullptr, 4);
    ASSERT_FALSE(run.strFolder.empty());
    EXPECT_EQ(std::filesystem::path(run.strFolder).parent_path(), std::filesystem::path(temp.dir.Path()));
    EXPECT_EQ(run.nResult, RUN_OK);
    EXPECT_EQ(run.strFrames, "PROC");
    EXPECT_FALSE(run.bImageLeft) << "the run deletes its image";
    EXPECT_FALSE(run.bAgentLeft) << "the run deletes its agent";
    EXPECT_TRUE(run.bFolderGoneAfter);
    temp.ExpectUnchanged();
}

// Without an update in TEMP the run uses the samples and leaves TEMP empty.
TEST(SimDeskRun, EmptyTempRunsTheSamplesAndStaysEmpty)
{
    CTempDir dir;
    DESK_RUN run = RunOnDesk(dir.Path(), nullptr, 4);
    EXPECT_EQ(run.nResult, RUN_OK);
    EXPECT_EQ(run.strFrames, "PROC");
    EXPECT_TRUE(run.bFolderGoneAfter);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path(), ec));
}

namespace
{
struct FAULT_RUN_CASE
{
    const char* pszFault;
    int nResult;
    const char* pszBox;   // a message box the run shows, or null
    const char* pszFrames;   // what the handset received (FrameLetters)
    DWORD dwTimeScale;       // how much faster the run's clock goes
};

void PrintTo(const FAULT_RUN_CASE& c, std::ostream* pOut)
{
    *pOut << c.pszFault;
}

class SimDeskFaultRun : public ::testing::TestWithParam<FAULT_RUN_CASE>
{
};

const FAULT_RUN_CASE FAULT_RUNS[] = {
    {"no-remote-api", RUN_AGENT_FAILED, "CeRapiInitEx failed", "", DESK_TIME_SCALE},
    {"slow-remote-api", RUN_OK, nullptr, "PROC", SLOW_CONNECT_TIME_SCALE},
    {"agent-copy-fails", RUN_AGENT_FAILED, "RAPICopyFile error", "", DESK_TIME_SCALE},
    {"sync-refuses-to-close", RUN_NO_PORT, nullptr, "", DESK_TIME_SCALE},
    {"sync-manager-missing", RUN_OK, "RegOpenKey error", "PROC", DESK_TIME_SCALE},
    {"stall", RUN_DOWNLOAD_FAILED, nullptr, "PR", DESK_TIME_SCALE},
    {"drop", RUN_DOWNLOAD_FAILED, nullptr, "x", DESK_TIME_SCALE},
    {"fatal-verdict", RUN_NOT_CONFIRMED, nullptr, "PRC", DESK_TIME_SCALE},
    {"no-return", RUN_NO_PORT, nullptr, "P", DESK_TIME_SCALE},
    {"not-compatible", RUN_NOT_CONFIRMED, nullptr, "PROC", DESK_TIME_SCALE},
};
}

// Each fault ends the run as it says, and the real TEMP is untouched whatever the
// run did.
TEST_P(SimDeskFaultRun, EndsAsTheFaultSaysAndLeavesTempAlone)
{
    const FAULT_RUN_CASE& c = GetParam();
    const SIM_FAULT* pFault = FindSimFault(c.pszFault);
    ASSERT_NE(pFault, nullptr);
    REAL_TEMP temp;
    DESK_RUN run = RunOnDesk(temp.dir.Path(), pFault, std::strlen(c.pszFrames), c.dwTimeScale);
    EXPECT_EQ(run.nResult, c.nResult);
    if (c.pszBox != nullptr)
    {
        EXPECT_TRUE(HasBox(run, c.pszBox)) << "no box \"" << c.pszBox << "\"";
    }
    EXPECT_EQ(run.strFrames, c.pszFrames);
    EXPECT_TRUE(run.bFolderGoneAfter);
    temp.ExpectUnchanged();
}

// The table's names in the order of the cases above: every fault has its case.
TEST(SimDeskFaultRunCases, CoverEveryFault)
{
    ASSERT_EQ(SimFaultCount(), sizeof(FAULT_RUNS) / sizeof(FAULT_RUNS[0]));
    for (size_t i = 0; i < SimFaultCount(); ++i)
        EXPECT_STREQ(SimFaultAt(i).pszName, FAULT_RUNS[i].pszFault);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimDeskFaultRun, ::testing::ValuesIn(FAULT_RUNS),
                         [](const ::testing::TestParamInfo<FAULT_RUN_CASE>& param) {
                             std::string strName = param.param.pszFault;
                             for (char& c : strName)
                                 c = c == '-' ? '_' : c;
                             return strName;
                         });
