// A 32-bit top-down device-independent bitmap filled with one colour, selected into
// a memory DC: what a window paints into it (WM_PRINTCLIENT) is read back pixel by
// pixel.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"
#include "ui/win32/PagePictures.h"

class CCanvas
{
public:
    CCanvas(int nWidth, int nHeight, COLORREF crFill) : m_nWidth(nWidth)
    {
        BITMAPINFO info = TopDownDibInfo(nWidth, nHeight, 32);
        m_hDC = CreateCompatibleDC(nullptr);
        m_hBitmap = CreateDIBSection(m_hDC, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_pPixels), nullptr, 0);
        m_hOld = SelectObject(m_hDC, m_hBitmap);
        RECT rc = {0, 0, nWidth, nHeight};
        HBRUSH hFill = CreateSolidBrush(crFill);
        FillRect(m_hDC, &rc, hFill);
        DeleteObject(hFill);
    }
    ~CCanvas()
    {
        SelectObject(m_hDC, m_hOld);
        DeleteObject(m_hBitmap);
        DeleteDC(m_hDC);
    }
    CCanvas(const CCanvas&) = delete;
    CCanvas& operator=(const CCanvas&) = delete;

    HDC DC() const { return m_hDC; }
    COLORREF At(int nX, int nY) const
    {
        GdiFlush();
        UINT32 uPixel = m_pPixels[nY * m_nWidth + nX];
        return RGB((uPixel >> 16) & 0xFF, (uPixel >> 8) & 0xFF, uPixel & 0xFF);
    }

private:
    int m_nWidth;
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
    UINT32* m_pPixels = nullptr;
};
