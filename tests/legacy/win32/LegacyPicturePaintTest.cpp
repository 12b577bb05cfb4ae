// The legacy updater's pictures and icons fill their frames at the screen's DPI
// (testsupport/win32/PictureFrames.h): the handset screens of the step pages, the
// warning icon of the failure pages and the program's icon in the About box.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "res/LegacyResource.h"
#include "testsupport/win32/LegacyHarness.h"
#include "testsupport/win32/PictureFrames.h"

namespace
{
struct PICTURE_CASE
{
    const char* pszName;
    int nWindow;
    UINT nBitmapId;   // 0: the window shows an icon
};

void PrintTo(const PICTURE_CASE& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

const PICTURE_CASE PICTURE_CASES[] = {
    {"Step2", LEGACY_WINDOW_STEP2, IDB_LEGACY_FIGURE1},
    {"Step3", LEGACY_WINDOW_STEP3, IDB_LEGACY_FIGURE2},
    {"TransferFailed", LEGACY_WINDOW_TRANSFER_FAILED, 0},
    {"AgentFailed", LEGACY_WINDOW_AGENT_FAILED, 0},
    {"About", LEGACY_WINDOW_ABOUT, 0},
};

class LegacyPicturePaint : public testing::TestWithParam<PICTURE_CASE>
{
protected:
    void SetUp() override { m_App.WriteFiles(); }

    // The window of the case; the About box is opened from the first page's system menu.
    HWND Open(int nWindow)
    {
        if (nWindow != LEGACY_WINDOW_ABOUT)
            return m_App.StartAt(nWindow);
        HWND hFirst = m_App.StartAtFirst();
        if (hFirst == nullptr)
            return nullptr;
        PostMessageA(hFirst, WM_SYSCOMMAND, IDM_LEGACY_ABOUT, 0);
        return m_App.WaitFor(LEGACY_WINDOW_ABOUT);
    }

    CLegacyHarness m_App;
};
}

TEST_P(LegacyPicturePaint, FillsItsFrame)
{
    HWND hWindow = Open(GetParam().nWindow);
    ASSERT_NE(hWindow, nullptr);
    if (GetParam().nBitmapId != 0)
    {
        std::vector<HWND> pictures = PictureControls(hWindow);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(PictureFillsFrame(pictures[0], GetParam().nBitmapId));
        EXPECT_TRUE(IconControls(hWindow).empty());
    }
    else
    {
        std::vector<HWND> icons = IconControls(hWindow);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_TRUE(IconFillsFrame(icons[0]));
        EXPECT_TRUE(PictureControls(hWindow).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, LegacyPicturePaint, testing::ValuesIn(PICTURE_CASES),
                         [](const testing::TestParamInfo<PICTURE_CASE>& caseInfo) { return caseInfo.param.pszName; });
