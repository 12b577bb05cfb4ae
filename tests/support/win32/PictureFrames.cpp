#include "testsupport/win32/PictureFrames.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "testsupport/win32/Canvas.h"
#include "ui/PictureScale.h"
#include "ui/win32/PagePictures.h"

namespace
{
constexpr COLORREF MARKER = RGB(1, 2, 3);
constexpr int ICON_PIXELS_AT_96 = 32;

// A bitmap's pixels, top row first.
struct PIXELS
{
    int nWidth = 0;
    int nHeight = 0;
    std::vector<BYTE> bytes;
    COLORREF At(int nX, int nY) const
    {
        const BYTE* pPixel = bytes.data() + (static_cast<size_t>(nY) * nWidth + nX) * PICTURE_BYTES_PER_PIXEL;
        return RGB(pPixel[2], pPixel[1], pPixel[0]);
    }
};

bool ReadPixels(HBITMAP hBitmap, PIXELS* pOut)
{
    return ReadBitmapPixels(hBitmap, &pOut->bytes, &pOut->nWidth, &pOut->nHeight);
}


bool Near(COLORREF crA, COLORREF crB, int nTolerance)
{
    return std::abs(GetRValue(crA) - GetRValue(crB)) <= nTolerance &&
           std::abs(GetGValue(crA) - GetGValue(crB)) <= nTolerance &&
           std::abs(GetBValue(crA) - GetBValue(crB)) <= nTolerance;
}

std::string Colour(COLORREF cr)
{
    char szText[32];
    wsprintfA(szText, "RGB(%d, %d, %d)", GetRValue(cr), GetGValue(cr), GetBValue(cr));
    return szText;
}

std::string Size(int nWidth, int nHeight)
{
    return std::to_string(nWidth) + " x " + std::to_string(nHeight);
}

std::vector<HWND> StaticsOfType(HWND hwndDialog, LONG_PTR nType)
{
    std::vector<HWND> controls;
    for (HWND hwnd = GetWindow(hwndDialog, GW_CHILD); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
    {
        char szClass[16] = {};
        GetClassNameA(hwnd, szClass, sizeof(szClass));
        if (lstrcmpiA(szClass, "Static") == 0 && (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_TYPEMASK) == nType)
            controls.push_back(hwnd);
    }
    return controls;
}

// The control lies inside its page's client area and over no other visible control.
testing::AssertionResult InsideItsPageAlone(HWND hwndControl)
{
    HWND hwndPage = GetParent(hwndControl);
    RECT rcControl = {};
    GetWindowRect(hwndControl, &rcControl);
    RECT rcPage = {};
    GetClientRect(hwndPage, &rcPage);
    MapWindowPoints(hwndPage, nullptr, reinterpret_cast<POINT*>(&rcPage), 2);
    RECT rcInside = {};
    IntersectRect(&rcInside, &rcControl, &rcPage);
    if (!EqualRect(&rcInside, &rcControl))
        return testing::AssertionFailure() << "the frame reaches out of the page";
    for (HWND hwnd = GetWindow(hwndPage, GW_CHILD); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
    {
        if (hwnd == hwndControl || !IsWindowVisible(hwnd))
            continue;
        RECT rcOther = {};
        GetWindowRect(hwnd, &rcOther);
        RECT rcOverlap = {};
        if (IntersectRect(&rcOverlap, &rcControl, &rcOther))
        {
            char szText[64] = {};
            GetWindowTextA(hwnd, szText, sizeof(szText));
            return testing::AssertionFailure() << "the frame lies over control " << GetDlgCtrlID(hwnd) << " \""
                                               << szText << "\"";
        }
    }
    return testing::AssertionSuccess();
}
}

int TestScreenDpi()
{
    HDC hScreen = GetDC(nullptr);
    int nDpi = GetDeviceCaps(hScreen, LOGPIXELSY);
    ReleaseDC(nullptr, hScreen);
    return nDpi;
}

std::vector<HWND> PictureControls(HWND hwndDialog)
{
    return StaticsOfType(hwndDialog, SS_BITMAP);
}

std::vector<HWND> IconControls(HWND hwndDialog)
{
    return StaticsOfType(hwndDialog, SS_ICON);
}

testing::AssertionResult PictureFillsFrame(HWND hwndControl, UINT nBitmapId)
{
    const int nDpi = TestScreenDpi();
    PIXELS original;
    HBITMAP hOriginal = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nBitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    bool bRead = ReadPixels(hOriginal, &original);
    if (hOriginal != nullptr)
        DeleteObject(hOriginal);
    if (!bRead)
        return testing::AssertionFailure() << "bitmap " << nBitmapId << " cannot be read";

    // The picture shown is the resource's, scaled by DPI / 96.
    PIXELS shown;
    if (!ReadPixels(reinterpret_cast<HBITMAP>(SendMessageA(hwndControl, STM_GETIMAGE, IMAGE_BITMAP, 0)), &shown))
        return testing::AssertionFailure() << "the control shows no bitmap";
    const int nWidth = ScaleToDpi(original.nWidth, nDpi);
    const int nHeight = ScaleToDpi(original.nHeight, nDpi);
    if (shown.nWidth != nWidth || shown.nHeight != nHeight)
        return testing::AssertionFailure() << "at " << nDpi << " DPI the picture is " << Size(shown.nWidth, shown.nHeight)
                                           << ", not " << Size(nWidth, nHeight);

    // The frame is the picture's size: the control's window, whose border (if it has
    // one) lies over the picture's edge, or its client area.
    RECT rcWindow = {};
    GetWindowRect(hwndControl, &rcWindow);
    RECT rcClient = {};
    GetClientRect(hwndControl, &rcClient);
    bool bWindowFits = rcWindow.right - rcWindow.left == nWidth && rcWindow.bottom - rcWindow.top == nHeight;
    bool bClientFits = rcClient.right == nWidth && rcClient.bottom == nHeight;
    if (!bWindowFits && !bClientFits)
        return testing::AssertionFailure() << "the frame is " << Size(rcClient.right, rcClient.bottom)
                                           << " inside, the picture " << Size(nWidth, nHeight);
    testing::AssertionResult inside = InsideItsPageAlone(hwndControl);
    if (!inside)
        return inside;

    // What the control paints: the picture's pixels at the corners and in the middle
    // of each edge of its client area. A control whose border takes the picture's
    // edge either cuts the picture there (Windows) or draws it into its client area a
    // few pixels smaller (Wine), so a painted pixel is the picture's pixel at the
    // same place in proportion, or one of its neighbours.
    CCanvas canvas(rcClient.right, rcClient.bottom, MARKER);
    SendMessageA(hwndControl, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.DC()), PRF_CLIENT);
    const int nRight = rcClient.right - 1;
    const int nBottom = rcClient.bottom - 1;
    const POINT points[] = {{0, 0},          {nRight, 0},          {0, nBottom},          {nRight, nBottom},
                            {nRight / 2, 0}, {nRight / 2, nBottom}, {0, nBottom / 2}, {nRight, nBottom / 2}};
    const COLORREF crFace = GetSysColor(COLOR_3DFACE);
    for (const POINT& point : points)
    {
        COLORREF crPainted = canvas.At(point.x, point.y);
        const int nPictureX = bClientFits ? point.x : point.x * (nWidth - 1) / std::max(1, nRight);
        const int nPictureY = bClientFits ? point.y : point.y * (nHeight - 1) / std::max(1, nBottom);
        bool bPicture = false;
        for (int nY = std::max(0, nPictureY - 1); nY <= std::min(nHeight - 1, nPictureY + 1) && !bPicture; ++nY)
            for (int nX = std::max(0, nPictureX - 1); nX <= std::min(nWidth - 1, nPictureX + 1) && !bPicture; ++nX)
                bPicture = crPainted == shown.At(nX, nY);
        if (!bPicture)
            return testing::AssertionFailure() << "at " << point.x << "," << point.y << " the frame shows "
                                               << Colour(crPainted) << ", the picture "
                                               << Colour(shown.At(nPictureX, nPictureY))
                                               << (crPainted == crFace ? " (the page's background)" : "");
    }
    // The frame's top-left corner is the resource picture's.
    if (!Near(shown.At(0, 0), original.At(0, 0), 2))
        return testing::AssertionFailure() << "the top-left corner is " << Colour(shown.At(0, 0))
                                           << ", the resource picture's " << Colour(original.At(0, 0));
    return testing::AssertionSuccess();
}

testing::AssertionResult IconFillsFrame(HWND hwndControl)
{
    const int nSize = ScaleToDpi(ICON_PIXELS_AT_96, TestScreenDpi());
    HICON hIcon = reinterpret_cast<HICON>(SendMessageA(hwndControl, STM_GETIMAGE, IMAGE_ICON, 0));
    ICONINFO info = {};
    if (hIcon == nullptr || !GetIconInfo(hIcon, &info))
        return testing::AssertionFailure() << "the control shows no icon";
    BITMAP mask = {};
    GetObjectA(info.hbmMask, sizeof(mask), &mask);
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // A monochrome icon's mask holds its AND and XOR halves one above the other.
    int nIconHeight = info.hbmColor != nullptr ? mask.bmHeight : mask.bmHeight / 2;
    if (mask.bmWidth != nSize || nIconHeight != nSize)
        return testing::AssertionFailure() << "the icon is " << Size(mask.bmWidth, nIconHeight) << ", not "
                                           << Size(nSize, nSize);
    RECT rcClient = {};
    GetClientRect(hwndControl, &rcClient);
    if (rcClient.right != nSize || rcClient.bottom != nSize)
        return testing::AssertionFailure() << "the frame is " << Size(rcClient.right, rcClient.bottom) << ", the icon "
                                           << Size(nSize, nSize);
    testing::AssertionResult inside = InsideItsPageAlone(hwndControl);
    if (!inside)
        return inside;
    CCanvas canvas(nSize, nSize, MARKER);
    SendMessageA(hwndControl, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.DC()), PRF_CLIENT);
    COLORREF crMiddle = canvas.At(nSize / 2, nSize / 2);
    if (crMiddle == MARKER || crMiddle == GetSysColor(COLOR_3DFACE))
        return testing::AssertionFailure() << "the icon's middle is not painted";
    return testing::AssertionSuccess();
}
