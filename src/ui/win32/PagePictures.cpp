#include "ui/win32/PagePictures.h"

#include <cstring>
#include <vector>

#include "ui/PictureScale.h"

namespace
{
// The properties of a control that shows a scaled copy: the control's own window
// procedure and the image it had before.
const char PICTURE_PROC_PROPERTY[] = "CPagePictureProc";
const char PICTURE_ORIGINAL_PROPERTY[] = "CPagePictureOriginal";

// An icon's size at 96 dots per inch: the system's large icon.
constexpr int ICON_PIXELS_AT_96 = 32;

int ReadScreenDpi()
{
    HDC hScreen = GetDC(nullptr);
    if (hScreen == nullptr)
        return 96;
    int nDpi = GetDeviceCaps(hScreen, LOGPIXELSY);
    ReleaseDC(nullptr, hScreen);
    return nDpi > 0 ? nDpi : 96;
}

bool IsStatic(HWND hwnd)
{
    char szClass[16] = {};
    GetClassNameA(hwnd, szClass, sizeof(szClass));
    return lstrcmpiA(szClass, "Static") == 0;
}

UINT ImageTypeOf(HWND hwndControl)
{
    return (GetWindowLongA(hwndControl, GWL_STYLE) & SS_TYPEMASK) == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
}

void FreeImage(UINT nType, HANDLE hImage)
{
    if (hImage == nullptr)
        return;
    if (nType == IMAGE_ICON)
        DestroyIcon(static_cast<HICON>(hImage));
    else
        DeleteObject(hImage);
}

// The window procedure in front of a control's own while it shows a scaled copy:
// when the control is destroyed it gets its own image back (whatever it does with
// the image it loaded itself, it does as before) and the copy is freed.
LRESULT CALLBACK ScaledPictureProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC pfnControl = reinterpret_cast<WNDPROC>(GetPropA(hwnd, PICTURE_PROC_PROPERTY));
    if (uMsg == WM_DESTROY)
    {
        UINT nType = ImageTypeOf(hwnd);
        HANDLE hOriginal = RemovePropA(hwnd, PICTURE_ORIGINAL_PROPERTY);
        HANDLE hScaled = reinterpret_cast<HANDLE>(
            CallWindowProcA(pfnControl, hwnd, STM_SETIMAGE, nType, reinterpret_cast<LPARAM>(hOriginal)));
        FreeImage(nType, hScaled);
    }
    else if (uMsg == WM_NCDESTROY)
    {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnControl));
        RemovePropA(hwnd, PICTURE_PROC_PROPERTY);
    }
    return CallWindowProcA(pfnControl, hwnd, uMsg, wParam, lParam);
}

// Shows hScaled (of type nType) in hwndControl and keeps what it showed before for
// the control's end. hScaled is freed when the control does not take it.
void ShowScaledImage(HWND hwndControl, UINT nType, HANDLE hScaled)
{
    HANDLE hOriginal =
        reinterpret_cast<HANDLE>(SendMessageA(hwndControl, STM_SETIMAGE, nType, reinterpret_cast<LPARAM>(hScaled)));
    if (reinterpret_cast<HANDLE>(SendMessageA(hwndControl, STM_GETIMAGE, nType, 0)) != hScaled)
    {
        FreeImage(nType, hScaled);
        return;
    }
    SetPropA(hwndControl, PICTURE_ORIGINAL_PROPERTY, hOriginal);
    SetPropA(hwndControl, PICTURE_PROC_PROPERTY,
             reinterpret_cast<HANDLE>(GetWindowLongPtrA(hwndControl, GWLP_WNDPROC)));
    SetWindowLongPtrA(hwndControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScaledPictureProc));
}

void ScaleBitmapControl(HWND hwndControl, int nDpi)
{
    HBITMAP hShown = reinterpret_cast<HBITMAP>(SendMessageA(hwndControl, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP bitmap = {};
    if (hShown == nullptr || GetObjectA(hShown, sizeof(bitmap), &bitmap) == 0)
        return;
    int nWidth = ScaleToDpi(bitmap.bmWidth, nDpi);
    int nHeight = ScaleToDpi(bitmap.bmHeight, nDpi);
    if (nWidth == bitmap.bmWidth && nHeight == bitmap.bmHeight)
        return;
    HBITMAP hScaled = CreateScaledBitmap(hShown, nWidth, nHeight);
    if (hScaled != nullptr)
        ShowScaledImage(hwndControl, IMAGE_BITMAP, hScaled);
}

// The width of an icon's image in pixels, 0 when it cannot be read.
int IconWidth(HICON hIcon)
{
    ICONINFO info = {};
    if (!GetIconInfo(hIcon, &info))
        return 0;
    BITMAP bitmap = {};
    int nWidth = 0;
    if (GetObjectA(info.hbmMask, sizeof(bitmap), &bitmap) != 0)
        nWidth = bitmap.bmWidth;
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return nWidth;
}

void ScaleIconControl(HWND hwndControl, int nDpi)
{
    HICON hShown = reinterpret_cast<HICON>(SendMessageA(hwndControl, STM_GETIMAGE, IMAGE_ICON, 0));
    if (hShown == nullptr)
        return;
    int nSize = ScaleToDpi(ICON_PIXELS_AT_96, nDpi);
    if (IconWidth(hShown) == nSize)
        return;
    // The image of the icon's resource nearest that size (an icon that was not
    // loaded from a resource cannot be copied so, and stays as it is).
    HANDLE hScaled = CopyImage(hShown, IMAGE_ICON, nSize, nSize, LR_COPYFROMRESOURCE);
    if (hScaled != nullptr)
        ShowScaledImage(hwndControl, IMAGE_ICON, hScaled);
}
}

int ScreenDpi()
{
    static const int s_nDpi = ReadScreenDpi();
    return s_nDpi;
}

BITMAPINFO TopDownDibInfo(int nWidth, int nHeight, WORD nBitCount)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = nWidth;
    info.bmiHeader.biHeight = -nHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = nBitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool ReadBitmapPixels(HBITMAP hBitmap, std::vector<BYTE>* pPixels, int* pnWidth, int* pnHeight)
{
    BITMAP bitmap = {};
    if (hBitmap == nullptr || GetObjectA(hBitmap, sizeof(bitmap), &bitmap) == 0 || bitmap.bmWidth <= 0 ||
        bitmap.bmHeight <= 0)
        return false;
    BITMAPINFO info = TopDownDibInfo(bitmap.bmWidth, bitmap.bmHeight, 32);
    pPixels->assign(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight * PICTURE_BYTES_PER_PIXEL, 0);
    HDC hScreen = GetDC(nullptr);
    int nRows = GetDIBits(hScreen, hBitmap, 0, static_cast<UINT>(bitmap.bmHeight), pPixels->data(), &info,
                          DIB_RGB_COLORS);
    ReleaseDC(nullptr, hScreen);
    *pnWidth = bitmap.bmWidth;
    *pnHeight = bitmap.bmHeight;
    return nRows == bitmap.bmHeight;
}

HBITMAP CreateScaledBitmap(HBITMAP hSource, int nWidth, int nHeight)
{
    std::vector<BYTE> source;
    int nSourceWidth = 0;
    int nSourceHeight = 0;
    if (nWidth <= 0 || nHeight <= 0 || !ReadBitmapPixels(hSource, &source, &nSourceWidth, &nSourceHeight))
        return nullptr;

    std::vector<BYTE> scaled;
    if (!ScalePicture(source, nSourceWidth, nSourceHeight, nWidth, nHeight, &scaled))
        return nullptr;

    // A 24-bit top-down DIB section (no alpha, so a picture control shows it as it is).
    BITMAPINFO info = TopDownDibInfo(nWidth, nHeight, 24);
    void* pvBits = nullptr;
    HBITMAP hScaled = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pvBits, nullptr, 0);
    if (hScaled == nullptr || pvBits == nullptr)
    {
        if (hScaled != nullptr)
            DeleteObject(hScaled);
        return nullptr;
    }
    const size_t nStride = (static_cast<size_t>(nWidth) * 3 + 3) & ~static_cast<size_t>(3);
    BYTE* pRows = static_cast<BYTE*>(pvBits);
    for (int y = 0; y < nHeight; ++y)
    {
        const BYTE* pIn = scaled.data() + static_cast<size_t>(y) * nWidth * PICTURE_BYTES_PER_PIXEL;
        BYTE* pOut = pRows + static_cast<size_t>(y) * nStride;
        for (int x = 0; x < nWidth; ++x)
        {
            std::memcpy(pOut, pIn, 3);
            pIn += PICTURE_BYTES_PER_PIXEL;
            pOut += 3;
        }
    }
    return hScaled;
}

void ScalePicturesToScreen(HWND hwndDialog)
{
    const int nDpi = ScreenDpi();
    if (nDpi == 96)
        return;
    for (HWND hwnd = GetWindow(hwndDialog, GW_CHILD); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
    {
        if (!IsStatic(hwnd) || GetPropA(hwnd, PICTURE_PROC_PROPERTY) != nullptr)
            continue;
        if (ImageTypeOf(hwnd) == IMAGE_ICON)
            ScaleIconControl(hwnd, nDpi);
        else if ((GetWindowLongA(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
            ScaleBitmapControl(hwnd, nDpi);
    }
}
