// Checks of the pages' pictures and icons at the screen's DPI (the test prefix's
// LogPixels: 96 in the suite's prefix, 144 in Windows.PagesAt144Dpi's).
//
// A picture fills its frame: the picture control shows a bitmap of the resource
// picture's size scaled by DPI / 96, the control is exactly that size, lies inside
// the page and over no other control, and what it paints (WM_PRINTCLIENT into a
// canvas) has the picture's own pixels at the frame's corners and edges, not the
// page's background; at the corners they are the resource picture's corner
// pixels. An icon fills its frame: the icon control shows an icon of 32 pixels
// scaled by DPI / 96 and is that size, and paints the icon's middle.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"

#include <gtest/gtest.h>

#include <vector>

// The screen's dots per inch, read as the test's own.
int TestScreenDpi();

// The picture controls (statics with SS_BITMAP) or icon controls (SS_ICON) of
// hwndDialog, in the order of the template.
std::vector<HWND> PictureControls(HWND hwndDialog);
std::vector<HWND> IconControls(HWND hwndDialog);

// The picture control's check, against bitmap nBitmapId of the test program's
// resources (the pages' resources are linked into it).
testing::AssertionResult PictureFillsFrame(HWND hwndControl, UINT nBitmapId);
testing::AssertionResult IconFillsFrame(HWND hwndControl);
