// Pictures drawn at another size than their own, smoothly: the pages' pictures are
// made for 96 dots per inch and are shown larger on screens set to more, as the
// rest of the page is.
//
// Pixels are four bytes each (blue, green, red and a fourth byte that is scaled
// like the others), rows top first and without padding, as a 32-bit top-down DIB
// holds them. Each target pixel is the weighted mean of the source pixels under it
// (a tent filter as wide as one source pixel, or one target pixel when the picture
// shrinks), so an enlarged picture has soft edges instead of blocks and a reduced
// one keeps every row and column it had a part of. A picture kept at its size is
// copied unchanged.
#pragma once

#include <vector>

#include "common/Types.h"

constexpr int PICTURE_BYTES_PER_PIXEL = 4;

// Scales the source picture (nSourceWidth x nSourceHeight pixels) to nTargetWidth x
// nTargetHeight into *pTarget. False, with *pTarget empty, when a size is not
// positive or the source holds fewer bytes than its size needs.
bool ScalePicture(const std::vector<BYTE>& source, int nSourceWidth, int nSourceHeight, int nTargetWidth,
                  int nTargetHeight, std::vector<BYTE>* pTarget);

// A length in pixels at 96 dots per inch given at nDpi, rounded to the nearest
// pixel (nDpi 96: unchanged). The pages' pictures and separator rows are sized so.
int ScaleToDpi(int nPixelsAt96, int nDpi);
