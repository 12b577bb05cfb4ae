// Whole legacy runs against the virtual handset in its legacy dialect, over each of
// its transports. The run reopens its port by name after the handset's reset, so it
// is given a name that follows the handset: the in-process bus's alias, or a
// symbolic link kept pointing at the current pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/LegacyImage.h"
#include "testsupport/TestFiles.h"
#include "legacy/LegacyRun.h"
#include "sim/desk/SimFaults.h"
#include "sim/handset/VirtualHandset.h"
#include "testsupport/posix/HandsetLink.h"

namespace
{
// The parameter is the handset's transport (HANDSET_LINK).
class LegacyHandsetRun : public ::testing::TestWithParam<int>
{
};
}

TEST_P(LegacyHandsetRun, EndsWithOneAfterTheHandsetCameBackUnderANewName)
{
    CTempFolder folder;
    CLegacyImage image{LEGACY_IMAGE_LAYOUT{}};
    std::string strImage = folder.File("temp.dat");
    ASSERT_TRUE(image.Write(strImage));

    CClock clock(50);
    CHandsetLink link(GetParam());
    CVirtualHandset handset(clock, link.Transport(), HANDSET_DIALECT_LEGACY);
    std::string strPort = link.FollowHandset(handset, folder.Path());
    handset.SetDelays(0, 100, 300);
    ASSERT_TRUE(handset.EnterDownloaderMode());
    ASSERT_TRUE(handset.WaitForArrivals(1, 20000));

    LEGACY_RUN_CONFIG config{.clock = clock,
                             .port = link.Driver(),
                             .pView = nullptr,
                             .strImagePath = strImage,
                             .strStagingDir = folder.Path(),
                             .strPortName = strPort,
                             .dwHostCode = 1001,
                             .pState = nullptr};
    EXPECT_EQ(RunLegacyUpdate(config), LEGACY_RUN_DONE);
    ASSERT_TRUE(handset.WaitForFrames(4, 20000));
    handset.SetEventSink(nullptr);
    handset.Shutdown();

    std::vector<HANDSET_FRAME> frames = handset.Frames();
    ASSERT_EQ(frames.size(), 4u);
    const int kinds[] = {HANDSET_FRAME_PHASE1, HANDSET_FRAME_RESERVE, HANDSET_FRAME_OS, HANDSET_FRAME_CLOSING};
    for (size_t i = 0; i < frames.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].nKind, kinds[i]);
        EXPECT_TRUE(frames[i].bComplete);
        EXPECT_TRUE(frames[i].bChecksumOk);
    }
    EXPECT_EQ(handset.ArrivalCount(), 2);
    EXPECT_NE(frames[1].strDevice, frames[0].strDevice) << "phase 2 went to the handset's new endpoint";
    EXPECT_EQ(frames[3].strDevice, frames[1].strDevice);
}

INSTANTIATE_TEST_SUITE_P(Links, LegacyHandsetRun, ::testing::ValuesIn(HANDSET_LINKS),
                         [](const ::testing::TestParamInfo<int>& param) { return HandsetLinkName(param.param); });

namespace
{
// The parameter is a handset fault's name (--simulate-fault).
struct LEGACY_FAULT_CASE
{
    const char* pszFault;
    const char* pszFrames;   // what the handset received before the run failed
};

void PrintTo(const LEGACY_FAULT_CASE& c, std::ostream* pOut)
{
    *pOut << c.pszFault;
}

class LegacyHandsetFaultRun : public ::testing::TestWithParam<LEGACY_FAULT_CASE>
{
};

const LEGACY_FAULT_CASE LEGACY_FAULT_CASES[] = {
    {"stall", "PR"}, {"drop", "x"}, {"fatal-verdict", "PR"}, {"no-return", "P"}, {"not-compatible", "PRO"},
};
}

// Each of the handset's named faults makes the legacy run fail, where the same run
// without it succeeds (the test above).
TEST_P(LegacyHandsetFaultRun, EndsWithTheFailureCode)
{
    const SIM_FAULT* pFault = FindSimFault(GetParam().pszFault);
    ASSERT_NE(pFault, nullptr);
    ASSERT_TRUE(pFault->bHandset);
    CTempFolder folder;
    CLegacyImage image{LEGACY_IMAGE_LAYOUT{}};
    std::string strImage = folder.File("temp.dat");
    ASSERT_TRUE(image.Write(strImage));

    CClock clock(50);
    CHandsetLink link(HANDSET_LINK_IN_PROCESS, 400);
    CVirtualHandset handset(clock, link.Transport(), HANDSET_DIALECT_LEGACY);
    std::string strPort = link.FollowHandset(handset, folder.Path());
    handset.SetDelays(0, 100, 300);
    SIM_FAULT_TARGETS targets;
    targets.pHandset = &handset;
    targets.pClock = &clock;
    ApplySimFault(*pFault, targets);
    ASSERT_TRUE(handset.EnterDownloaderMode());
    ASSERT_TRUE(handset.WaitForArrivals(1, 20000));

    LEGACY_RUN_CONFIG config{.clock = clock,
                             .port = link.Driver(),
                             .pView = nullptr,
                             .strImagePath = strImage,
                             .strStagingDir = folder.Path(),
                             .strPortName = strPort,
                             .dwHostCode = 1001,
                             .pState = nullptr};
    EXPECT_EQ(RunLegacyUpdate(config), LEGACY_RUN_FAILED);
    handset.SetEventSink(nullptr);
    handset.Shutdown();
    // Where the run stopped: P phase 1, R reserve region, O operating system, x cut.
    std::string strFrames;
    for (const HANDSET_FRAME& frame : handset.Frames())
        strFrames += frame.nKind == HANDSET_FRAME_PHASE1    ? 'P'
                     : frame.nKind == HANDSET_FRAME_RESERVE ? 'R'
                     : frame.nKind == HANDSET_FRAME_OS      ? 'O'
                                                            : 'x';
    EXPECT_EQ(strFrames, std::string(GetParam().pszFrames));
}

INSTANTIATE_TEST_SUITE_P(Faults, LegacyHandsetFaultRun, ::testing::ValuesIn(LEGACY_FAULT_CASES),
                         [](const ::testing::TestParamInfo<LEGACY_FAULT_CASE>& param) {
                             std::string strName = param.param.pszFault;
                             for (char& c : strName)
                                 c = c == '-' ? '_' : c;
                             return strName;
                         });
