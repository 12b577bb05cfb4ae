// The pages' pictures and icons at the screen's dots per inch.
//
// Both programs declare themselves aware of the system's DPI (their manifests), so
// Windows does not stretch their windows: it sets their dialog fonts, and with
// them every dialog unit, in the screen's size, and the programs scale the rest.
// The pictures (the side picture, the handset screens) are made for 96 DPI; a
// picture control sizes itself to its bitmap, so at another DPI it gets a copy of
// the bitmap scaled smoothly (ScalePicture) to its size at 96 DPI times DPI / 96,
// and the page's proportions stay as they are at 96 DPI. An icon control gets its
// icon reloaded from its resource at 32 pixels times DPI / 96 (the icon files hold
// the sizes for the usual settings). At 96 DPI nothing changes.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"

#include <vector>

// The screen's dots per inch (LOGPIXELSY of the screen's device context, read once);
// 96 when it cannot be read.
int ScreenDpi();

// The header of a top-down DIB of nWidth x nHeight pixels, nBitCount bits each,
// uncompressed.
BITMAPINFO TopDownDibInfo(int nWidth, int nHeight, WORD nBitCount);

// hBitmap's picture as 32-bit pixels (PICTURE_BYTES_PER_PIXEL bytes each: blue,
// green, red, unused), top row first, and its size. False when it cannot be read.
bool ReadBitmapPixels(HBITMAP hBitmap, std::vector<BYTE>* pPixels, int* pnWidth, int* pnHeight);

// A 24-bit DIB section holding hSource's picture at nWidth x nHeight, scaled
// smoothly; null when hSource cannot be read. The caller deletes it.
HBITMAP CreateScaledBitmap(HBITMAP hSource, int nWidth, int nHeight);

// Every picture control (a static with SS_BITMAP) and icon control (SS_ICON) of
// hwndDialog shown at the screen's DPI, as said above. The control keeps the scaled
// copy until it is destroyed, when it gets its own image back and the copy is freed.
// A control already scaled is left as it is, so a dialog may call this again after
// it has set further images.
void ScalePicturesToScreen(HWND hwndDialog);
