// The legacy run keeps the PC awake for the whole run: it holds the sleep guard
// before anything is read or sent and lets it go once everything is done, on
// success, on failure and on every early end, and once only.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "legacy/LegacyRun.h"
#include "sim/desk/SimSleepGuard.h"
#include "testsupport/LegacyImage.h"
#include "testsupport/TestFiles.h"
#include "testsupport/fakes/FakePortDriver.h"
#include "testsupport/fakes/RecordingProgressView.h"

namespace
{
// One way a run can end: whether temp.dat is written, the port's scripted replies and faults, and
// the result RunLegacyUpdate must return.
struct LEGACY_GUARD_CASE
{
    const char* pszName;
    bool bImage;                                     // temp.dat is there
    std::function<void(CFakePortDriver&)> fnPort;    // replies and faults
    int nResult;
};

void PrintTo(const LEGACY_GUARD_CASE& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

void AcceptEverything(CFakePortDriver& port)
{
    // Replies for frames 0 to 2: the reset, the reserve region after a three-dot LENGTH
    // announcement, and the OS download.
    port.ReplyAfterFrame(0, "device reset.\n");
    port.ReplyAfterFrame(1, "3 LENGTH\n.\n.\n.\nReserved region ok.\n");
    port.ReplyAfterFrame(2, ".\nOS program ok!\n");
}

// A success and four early ends: no image file, a port that never opens, a failed first write, and
// a refused reset.
const LEGACY_GUARD_CASE LEGACY_GUARD_CASES[] = {
    {"Success", true, AcceptEverything, LEGACY_RUN_DONE},
    {"NoImage", false, AcceptEverything, LEGACY_RUN_FAILED},
    {"PortNotOpen", true, [](CFakePortDriver& port) { port.FailOpens(0, -1); }, LEGACY_RUN_FAILED},
    {"Phase1WriteFails", true,
     [](CFakePortDriver& port) {
         AcceptEverything(port);
         // The replies are still scripted, so the write fault alone ends the run.
         port.FailWrite(0, 0, {false, 0});
     },
     LEGACY_RUN_FAILED},
    {"ResetRefused", true, [](CFakePortDriver& port) { port.ReplyAfterFrame(0, "Flash Incorrect.\n"); },
     LEGACY_RUN_FAILED},
};

class LegacySleepGuardTest : public ::testing::TestWithParam<LEGACY_GUARD_CASE>
{
};
}

TEST_P(LegacySleepGuardTest, HeldForTheWholeRun)
{
    const LEGACY_GUARD_CASE& c = GetParam();
    CTempFolder folder;
    CClock clock(100);
    CFakePortDriver port(clock);
    CRecordingProgressView view(2);
    CSimSleepGuard guard;
    if (c.bImage)
    {
        CLegacyImage image{LEGACY_IMAGE_LAYOUT()};
        ASSERT_TRUE(image.Write(folder.File("temp.dat")));
    }
    c.fnPort(port);

    size_t nWritesAtHold = 0;
    int nOpenPortsAtRelease = -1;
    // The hold hook records how many frames had already gone out, and the release hook how many
    // port handles were still open. This lets the guard's calls be placed against the port's
    // activity.
    guard.SetHooks([&] { nWritesAtHold = port.Frames().size(); },
                   [&] { nOpenPortsAtRelease = port.OpenHandleCount(); });
    LEGACY_RUN_CONFIG config{.clock = clock,
                             .port = port,
                             .pView = &view,
                             .strImagePath = "",
                             .strStagingDir = folder.Path(),
                             .strPortName = "/dev/legacy0",
                             .dwHostCode = 1001,
                             .pState = nullptr,
                             .pSleepGuard = &guard};
    EXPECT_EQ(RunLegacyUpdate(config), c.nResult);

    std::vector<SLEEP_GUARD_CALL> calls = guard.Calls();
    // Exactly one hold and one release on every path, both made on the thread that ran the update.
    ASSERT_EQ(calls.size(), 2u) << "one hold and one release";
    EXPECT_TRUE(calls[0].bHold);
    EXPECT_FALSE(calls[1].bHold);
    EXPECT_EQ(calls[0].threadId, std::this_thread::get_id());
    EXPECT_EQ(calls[1].threadId, std::this_thread::get_id());
    // OpenHolds 0: the hold was matched by its release.
    EXPECT_EQ(guard.OpenHolds(), 0);
    EXPECT_EQ(nWritesAtHold, 0u) << "a frame went out before the guard was held";
    EXPECT_EQ(nOpenPortsAtRelease, 0) << "the guard was let go while the port was still open";
}

INSTANTIATE_TEST_SUITE_P(RunEnds, LegacySleepGuardTest, ::testing::ValuesIn(LEGACY_GUARD_CASES),
                         [](const ::testing::TestParamInfo<LEGACY_GUARD_CASE>& param) { return param.param.pszName; });
