// A whole update run with the Linux sleep guard against logind's stand-in on a
// private system bus: logind holds the run's lock while the operating system's
// frame goes out, and holds nothing once the run is over.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/LogindSleepGuard.h"
#include "res/Strings.h"
#include "testsupport/posix/LogindStandIn.h"
#include "testsupport/posix/UpdateRig.h"

TEST(WorkerLogindLock, HeldWhileAFrameIsSentAndGoneAfterTheRun)
{
    CLogindStandIn standIn;
    std::string strWhyNot;
    int nStart = standIn.Start(true, false, &strWhyNot);
    if (nStart == STAND_IN_MISSING)
        GTEST_SKIP() << "logind's stand-in cannot run here: " << strWhyNot;
    ASSERT_EQ(nStart, STAND_IN_STARTED) << strWhyNot;

    CLogindSleepGuard guard;
    CImageBuilder image;
    CUpdateRig rig(image, RIG_HOST_FILE_PATH, HANDSET_LINK_IN_PROCESS, &guard);
    // The first percent after the OS frame's caption comes after the frame's first
    // piece went out: logind is asked then, from inside the run.
    const std::string strOsCaption = LoadVuqString(IDS_STEP_DOWNLOAD_OS);
    std::mutex csSeen;
    bool bAsked = false;
    bool bListed = false;
    std::vector<LOGIND_LOCK> locksInFrame;
    rig.m_View.SetPercentHook([&](const char*) {
        std::vector<std::string> captions = rig.m_View.Captions();
        std::lock_guard<std::mutex> lock(csSeen);
        if (bAsked || captions.empty() || captions.back() != strOsCaption)
            return;
        bAsked = true;
        bListed = standIn.Locks(&locksInFrame);
    });

    EXPECT_EQ(rig.Run(), RUN_OK);

    std::lock_guard<std::mutex> lock(csSeen);
    ASSERT_TRUE(bAsked) << "the OS frame moved no percent";
    ASSERT_TRUE(bListed) << "logind could not be asked during the frame";
    ASSERT_EQ(locksInFrame.size(), 1u) << "no lock while the frame went out";
    EXPECT_EQ(locksInFrame[0].strWhat, LOGIND_LOCK_WHAT_WITH_LID);
    EXPECT_EQ(locksInFrame[0].strWho, LOGIND_LOCK_WHO);
    EXPECT_EQ(locksInFrame[0].strWhy, LOGIND_LOCK_WHY);
    EXPECT_EQ(locksInFrame[0].strMode, "block");
    EXPECT_TRUE(standIn.WaitForLocks(0, 10000).empty()) << "the lock outlived the run";
}
