// The worker keeps the PC awake for the whole run: it holds the platform's sleep
// guard before its first step and lets it go after its last, on success, on every
// failure and on every early end, and once only.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "testsupport/posix/UpdateRig.h"

namespace
{
struct GUARD_CASE
{
    const char* pszName;
    std::function<void(CImageBuilder&)> fnImage;   // changes to the image (may be empty)
    std::function<void(CUpdateRig&)> fnArrange;    // the fault (may be empty)
    int nResult;
};

void PrintTo(const GUARD_CASE& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// One case for each way the run can end.
const GUARD_CASE GUARD_CASES[] = {
    {"Success", nullptr, nullptr, RUN_OK},
    // vuqctl flash: a handset already in its downloader mode, no host steps.
    {"SuccessWithoutHostSteps", nullptr,
     [](CUpdateRig& rig) {
         rig.m_bManageHost = false;
         rig.m_Handset.EnterDownloaderMode();
         rig.m_Handset.WaitForArrivals(1, RIG_REAL_WAIT_MS);
     },
     RUN_OK},
    // The system does not agree to stay awake: the run goes on all the same.
    {"HoldRefused", nullptr, [](CUpdateRig& rig) { rig.m_SleepGuard.SetHoldSucceeds(false); }, RUN_OK},
    {"ImageNotParsed", [](CImageBuilder& image) { image.SetTag("XXXX"); }, nullptr, RUN_PREPARE_FAILED},
    {"AgentMissing", nullptr, [](CUpdateRig& rig) { rig.RemoveTempFile("Tessik_Console.exe"); }, RUN_AGENT_MISSING},
    {"AgentNotCopied", nullptr, [](CUpdateRig& rig) { rig.m_RemoteApi.SetWriteFailsAt(1); }, RUN_AGENT_FAILED},
    {"AgentNotStarted", nullptr, [](CUpdateRig& rig) { rig.m_RemoteApi.SetCreateProcessFails(true); },
     RUN_AGENT_FAILED},
    {"NoPort", nullptr, [](CUpdateRig& rig) { rig.m_bHandsetAnswers = false; }, RUN_NO_PORT},
    {"NoBufferForPhase1", nullptr, [](CUpdateRig& rig) { rig.SetFailingAllocation(1); }, RUN_ALLOC_FAILED},
    {"Phase1WriteFails", [](CImageBuilder& image) { image.SetSize(1, 300000); },
     [](CUpdateRig& rig) { rig.m_Handset.DropAfterBytes(5000, false); }, RUN_DOWNLOAD_FAILED},
    {"HandsetDoesNotLeave", nullptr, [](CUpdateRig& rig) { rig.m_Handset.SetRefuseToLeave(true); },
     RUN_NOT_CONFIRMED},
    {"NoBufferForTheOs", nullptr, [](CUpdateRig& rig) { rig.SetFailingAllocation(3); }, RUN_ALLOC_FAILED},
    {"OsNotProgrammed", nullptr, [](CUpdateRig& rig) { rig.m_Handset.ScriptReplies(2, {"OS program failed!\n"}); },
     RUN_NOT_CONFIRMED},
};

class WorkerSleepGuardTest : public ::testing::TestWithParam<GUARD_CASE>
{
};
}

TEST_P(WorkerSleepGuardTest, HeldFromTheFirstStepToTheEnd)
{
    const GUARD_CASE& c = GetParam();
    CImageBuilder image;
    if (c.fnImage)
        c.fnImage(image);
    CUpdateRig rig(image, RIG_HOST_FILE_PATH, HANDSET_LINK_IN_PROCESS);
    if (c.fnArrange)
        c.fnArrange(rig);

    // What the run had done when the guard was taken and when it was let go.
    size_t nFramesAtHold = 0;
    size_t nCaptionsAtHold = 0;
    int nResultAtHold = 0;
    int nResultAtRelease = 0;
    rig.m_SleepGuard.SetHooks(
        [&] {
            nFramesAtHold = rig.m_Handset.Frames().size();
            nCaptionsAtHold = rig.m_View.Captions().size();
            nResultAtHold = rig.m_View.Result();
        },
        [&] { nResultAtRelease = rig.m_View.Result(); });

    EXPECT_EQ(rig.Run(), c.nResult);

    std::vector<SLEEP_GUARD_CALL> calls = rig.m_SleepGuard.Calls();
    ASSERT_EQ(calls.size(), 2u) << "one hold and one release";
    EXPECT_TRUE(calls[0].bHold);
    EXPECT_FALSE(calls[1].bHold);
    EXPECT_EQ(calls[0].threadId, std::this_thread::get_id()) << "held on the run's thread";
    EXPECT_EQ(calls[1].threadId, std::this_thread::get_id()) << "released on the thread that held it";
    EXPECT_EQ(rig.m_SleepGuard.OpenHolds(), 0);
    EXPECT_FALSE(rig.m_SleepGuard.HadUnmatchedRelease());

    EXPECT_EQ(nFramesAtHold, 0u) << "a frame went out before the guard was held";
    EXPECT_EQ(nCaptionsAtHold, 0u) << "a step began before the guard was held";
    EXPECT_EQ(nResultAtHold, -1) << "the window had ended before the guard was held";
    EXPECT_EQ(nResultAtRelease, c.nResult) << "the guard was let go before the run had ended its window";
}

INSTANTIATE_TEST_SUITE_P(RunEnds, WorkerSleepGuardTest, ::testing::ValuesIn(GUARD_CASES),
                         [](const ::testing::TestParamInfo<GUARD_CASE>& param) { return param.param.pszName; });
