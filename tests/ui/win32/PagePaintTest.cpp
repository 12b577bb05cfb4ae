// Every page and the progress window paint the separator over their background: a
// grey band at client row 475 and a white band at rows 476 and 477, across the
// client width, at those fixed rows whatever the window's height (at 96 DPI; at
// another DPI the rows' edges are scaled by DPI / 96). Each shows the side picture
// filling its frame at the screen's DPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "app/win32/VUQDlg.h"
#include "res/VuqResource.h"
#include "ui/PictureScale.h"
#include "ui/win32/WizardPages.h"
#include "testsupport/win32/Canvas.h"
#include "testsupport/win32/PictureFrames.h"
#include "testsupport/win32/WizardHarness.h"

namespace
{
constexpr COLORREF MARKER = RGB(1, 2, 3);
// The canvas's rows at 96 DPI.
constexpr int CANVAS_ROWS = 520;

// The separator's rows at the screen's DPI: the first grey row, the first white row
// and the first row below the bands (475, 476 and 478 at 96 DPI).
struct SEPARATOR_ROWS
{
    int nGrey;
    int nWhite;
    int nEnd;
};

SEPARATOR_ROWS SeparatorRows()
{
    const int nDpi = TestScreenDpi();
    return SEPARATOR_ROWS{ScaleToDpi(SEPARATOR_GREY_ROW, nDpi), ScaleToDpi(SEPARATOR_GREY_ROW + 1, nDpi),
                          ScaleToDpi(SEPARATOR_GREY_ROW + 1 + SEPARATOR_WHITE_ROWS, nDpi)};
}

struct PAINT_CASE
{
    const char* pszName;
    int nPage;
    std::function<void(CVUQApp&)> fnRun;
};

void PrintTo(const PAINT_CASE& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class SeparatorPaint : public testing::TestWithParam<PAINT_CASE>
{
protected:
    void SetUp() override
    {
        m_Wizard.WriteTempFiles();
        // Without the agent the progress window's worker waits on its first message box.
        std::error_code ec;
        std::filesystem::remove(m_Wizard.TempPath() + "/Tessik_Console.exe", ec);
    }
    CWizardHarness m_Wizard;
};

class SidePicturePaint : public SeparatorPaint
{
};
}

// The background erased into a canvas larger than the window: the default erase
// fills the client area, and the bands cover rows 475 to 477 (at 96 DPI) across the
// client width, also where they lie below the client area.
TEST_P(SeparatorPaint, BandsAtFixedRows)
{
    m_Wizard.StartWith(GetParam().fnRun);
    HWND hPage = m_Wizard.WaitForPage(GetParam().nPage);
    ASSERT_NE(hPage, nullptr);
    RECT rcClient;
    GetClientRect(hPage, &rcClient);
    ASSERT_GT(rcClient.right, 20);

    const SEPARATOR_ROWS rows = SeparatorRows();
    // Wider and taller than the client, filled with the marker colour.
    CCanvas canvas(rcClient.right + 8, ScaleToDpi(CANVAS_ROWS, TestScreenDpi()), MARKER);
    EXPECT_NE(SendMessageA(hPage, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.DC()), 0), 0);

    const COLORREF crFace = GetSysColor(COLOR_3DFACE);
    for (int nX : {0, static_cast<int>(rcClient.right) / 2, static_cast<int>(rcClient.right) - 1})
    {
        for (int nY = rows.nGrey; nY < rows.nWhite; ++nY)
            EXPECT_EQ(canvas.At(nX, nY), RGB(128, 128, 128)) << "x " << nX << ", y " << nY;
        for (int nY = rows.nWhite; nY < rows.nEnd; ++nY)
            EXPECT_EQ(canvas.At(nX, nY), RGB(255, 255, 255)) << "x " << nX << ", y " << nY;
        // Above and below the bands: the page's background inside the client area,
        // nothing outside it.
        EXPECT_EQ(canvas.At(nX, rows.nGrey - 1), rows.nGrey - 1 < rcClient.bottom ? crFace : MARKER) << "x " << nX;
        EXPECT_EQ(canvas.At(nX, rows.nEnd), rows.nEnd < rcClient.bottom ? crFace : MARKER) << "x " << nX;
        EXPECT_EQ(canvas.At(nX, 0), crFace) << "x " << nX;
    }
    // Right of the client area nothing is painted.
    EXPECT_EQ(canvas.At(rcClient.right, rows.nGrey), MARKER);
    EXPECT_EQ(canvas.At(rcClient.right, rows.nWhite), MARKER);
}

// On screen: a window made taller than the bands (700 pixels at 96 DPI) shows them
// when it repaints.
TEST_P(SeparatorPaint, BandsOnScreen)
{
    m_Wizard.StartWith(GetParam().fnRun);
    HWND hPage = m_Wizard.WaitForPage(GetParam().nPage);
    ASSERT_NE(hPage, nullptr);
    const SEPARATOR_ROWS rows = SeparatorRows();
    RECT rcWindow;
    GetWindowRect(hPage, &rcWindow);
    SetWindowPos(hPage, nullptr, 0, 0, rcWindow.right - rcWindow.left, std::max(700, rows.nEnd + 60),
                 SWP_NOMOVE | SWP_NOZORDER);
    RedrawWindow(hPage, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT rcClient;
    GetClientRect(hPage, &rcClient);
    ASSERT_GT(rcClient.bottom, rows.nEnd);

    HDC hDC = GetDC(hPage);
    int nX = 4;
    for (int nY = rows.nGrey; nY < rows.nWhite; ++nY)
        EXPECT_EQ(GetPixel(hDC, nX, nY), RGB(128, 128, 128)) << "y " << nY;
    for (int nY = rows.nWhite; nY < rows.nEnd; ++nY)
        EXPECT_EQ(GetPixel(hDC, nX, nY), RGB(255, 255, 255)) << "y " << nY;
    EXPECT_EQ(GetPixel(hDC, nX, rows.nGrey - 1), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(GetPixel(hDC, nX, rows.nEnd), GetSysColor(COLOR_3DFACE));
    ReleaseDC(hPage, hDC);
}

// The side picture fills its frame at the screen's DPI (testsupport/win32/PictureFrames.h).
TEST_P(SidePicturePaint, FillsItsFrame)
{
    m_Wizard.StartWith(GetParam().fnRun);
    HWND hPage = m_Wizard.WaitForPage(GetParam().nPage);
    ASSERT_NE(hPage, nullptr);
    std::vector<HWND> pictures = PictureControls(hPage);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(PictureFillsFrame(pictures[0], IDB_VUQ_SIDE));
}

namespace
{
const PAINT_CASE PAINT_CASES[] = {
    {"Welcome", PAGE_WELCOME, [](CVUQApp& app) { CVUQB1Dlg(app).DoModal(); }},
    {"NotConnected", PAGE_NOT_CONNECTED, [](CVUQApp& app) { CNOTSyncDialog(app).DoModal(); }},
    {"Confirmation", PAGE_CONFIRM, [](CVUQApp& app) { CVUQC1Dlg(app).DoModal(); }},
    {"Finish", PAGE_FINISH, [](CVUQApp& app) { CENDDlg(app).DoModal(); }},
    {"Progress", PAGE_PROGRESS, [](CVUQApp& app) { CVUQDlg(app).DoModal(); }},
};

std::string CaseName(const testing::TestParamInfo<PAINT_CASE>& paramInfo)
{
    return paramInfo.param.pszName;
}
}

INSTANTIATE_TEST_SUITE_P(Windows, SeparatorPaint, testing::ValuesIn(PAINT_CASES), CaseName);
INSTANTIATE_TEST_SUITE_P(Windows, SidePicturePaint, testing::ValuesIn(PAINT_CASES), CaseName);
