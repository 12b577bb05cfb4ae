// The pictures' smooth scaling and the lengths at a screen's dots per inch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "ui/PictureScale.h"

namespace
{
struct PIXEL
{
    BYTE b, g, r, x;
};

std::vector<BYTE> Picture(int nWidth, int nHeight, const std::function<PIXEL(int, int)>& fnAt)
{
    std::vector<BYTE> bytes;
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
        {
            PIXEL pixel = fnAt(x, y);
            bytes.insert(bytes.end(), {pixel.b, pixel.g, pixel.r, pixel.x});
        }
    return bytes;
}

PIXEL At(const std::vector<BYTE>& bytes, int nWidth, int nX, int nY)
{
    size_t nAt = (static_cast<size_t>(nY) * nWidth + nX) * PICTURE_BYTES_PER_PIXEL;
    return PIXEL{bytes[nAt], bytes[nAt + 1], bytes[nAt + 2], bytes[nAt + 3]};
}

struct SIZE_CASE
{
    const char* pszName;
    int nSourceWidth, nSourceHeight, nTargetWidth, nTargetHeight;
};

void PrintTo(const SIZE_CASE& sizeCase, std::ostream* pOut)
{
    *pOut << sizeCase.pszName;
}

// The pages' pictures at 144 and 192 dots per inch, reductions, one axis only, and
// (last, left out of the quadrant test) pictures of one pixel.
constexpr size_t TINY_SIZE_CASES = 2;
const SIZE_CASE SIZE_CASES[] = {
    {"SidePictureAt144", 157, 308, 236, 462},
    {"SidePictureAt192", 157, 308, 314, 616},
    {"HandsetAt144", 150, 230, 225, 345},
    {"Halved", 40, 30, 20, 15},
    {"ThirdSmaller", 30, 30, 20, 20},
    {"WiderOnly", 10, 12, 25, 12},
    {"OnePixelToMany", 1, 1, 5, 3},
    {"ManyToOnePixel", 9, 7, 1, 1},
};

class PictureScaleSizes : public testing::TestWithParam<SIZE_CASE>
{
};

class PictureScaleQuadrants : public testing::TestWithParam<SIZE_CASE>
{
};

std::string CaseName(const testing::TestParamInfo<SIZE_CASE>& info)
{
    return info.param.pszName;
}
}

// A picture of one colour stays that colour everywhere, at the size asked for.
TEST_P(PictureScaleSizes, OneColourStaysThatColour)
{
    const SIZE_CASE& size = GetParam();
    std::vector<BYTE> source =
        Picture(size.nSourceWidth, size.nSourceHeight, [](int, int) { return PIXEL{200, 16, 99, 0}; });
    std::vector<BYTE> target;
    ASSERT_TRUE(ScalePicture(source, size.nSourceWidth, size.nSourceHeight, size.nTargetWidth, size.nTargetHeight,
                             &target));
    ASSERT_EQ(target.size(), static_cast<size_t>(size.nTargetWidth) * size.nTargetHeight * PICTURE_BYTES_PER_PIXEL);
    for (int y = 0; y < size.nTargetHeight; ++y)
        for (int x = 0; x < size.nTargetWidth; ++x)
        {
            PIXEL pixel = At(target, size.nTargetWidth, x, y);
            ASSERT_EQ(pixel.b, 200) << x << "," << y;
            ASSERT_EQ(pixel.g, 16) << x << "," << y;
            ASSERT_EQ(pixel.r, 99) << x << "," << y;
            ASSERT_EQ(pixel.x, 0) << x << "," << y;
        }
}

// Corners keep their colour: a picture with four differently coloured quadrants
// shows each quadrant's colour at its corner of the target, so a scaled picture
// still reaches every edge of its frame with its own edge pixels.
TEST_P(PictureScaleQuadrants, CornersKeepTheirColour)
{
    const SIZE_CASE& size = GetParam();
    std::vector<BYTE> source = Picture(size.nSourceWidth, size.nSourceHeight, [&size](int x, int y) {
        bool bRight = x >= size.nSourceWidth / 2;
        bool bBottom = y >= size.nSourceHeight / 2;
        return PIXEL{static_cast<BYTE>(bRight ? 255 : 0), static_cast<BYTE>(bBottom ? 255 : 0), 40, 0};
    });
    std::vector<BYTE> target;
    ASSERT_TRUE(ScalePicture(source, size.nSourceWidth, size.nSourceHeight, size.nTargetWidth, size.nTargetHeight,
                             &target));
    const int nRight = size.nTargetWidth - 1;
    const int nBottom = size.nTargetHeight - 1;
    struct
    {
        int nX, nY;
        BYTE b, g;
    } corners[] = {{0, 0, 0, 0}, {nRight, 0, 255, 0}, {0, nBottom, 0, 255}, {nRight, nBottom, 255, 255}};
    for (const auto& corner : corners)
    {
        PIXEL pixel = At(target, size.nTargetWidth, corner.nX, corner.nY);
        EXPECT_EQ(pixel.b, corner.b) << corner.nX << "," << corner.nY;
        EXPECT_EQ(pixel.g, corner.g) << corner.nX << "," << corner.nY;
        EXPECT_EQ(pixel.r, 40) << corner.nX << "," << corner.nY;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureScaleSizes, testing::ValuesIn(SIZE_CASES), CaseName);
INSTANTIATE_TEST_SUITE_P(Sizes, PictureScaleQuadrants,
                         testing::ValuesIn(std::begin(SIZE_CASES), std::end(SIZE_CASES) - TINY_SIZE_CASES), CaseName);

// At its own size a picture is copied byte for byte.
TEST(PictureScale, SameSizeIsACopy)
{
    std::vector<BYTE> source = Picture(7, 5, [](int x, int y) {
        return PIXEL{static_cast<BYTE>(x * 30), static_cast<BYTE>(y * 50), static_cast<BYTE>(x * y), 7};
    });
    std::vector<BYTE> target;
    ASSERT_TRUE(ScalePicture(source, 7, 5, 7, 5, &target));
    EXPECT_EQ(target, source);
}

// Enlarged, a hard edge becomes a short ramp: no pixel is brighter or darker than
// both sides, the ramp rises from one side to the other, and it is at most a few
// pixels wide (smooth, not a blur over the picture).
TEST(PictureScale, EnlargedEdgeIsASoftRamp)
{
    std::vector<BYTE> source = Picture(8, 1, [](int x, int) {
        BYTE v = x < 4 ? 0 : 240;
        return PIXEL{v, v, v, 0};
    });
    std::vector<BYTE> target;
    ASSERT_TRUE(ScalePicture(source, 8, 1, 16, 1, &target));
    int nPrevious = -1;
    int nBetween = 0;
    for (int x = 0; x < 16; ++x)
    {
        int nValue = At(target, 16, x, 0).g;
        EXPECT_GE(nValue, nPrevious) << "x " << x;
        nPrevious = nValue;
        if (nValue != 0 && nValue != 240)
            ++nBetween;
    }
    EXPECT_GE(nBetween, 1) << "the edge is blocky";
    EXPECT_LE(nBetween, 3) << "the edge is blurred";
}

// Reduced, a one-pixel line is not lost: it shows in the target as a darker column.
TEST(PictureScale, ReducedThinLineStays)
{
    std::vector<BYTE> source = Picture(12, 4, [](int x, int) {
        BYTE v = x == 5 ? 0 : 255;
        return PIXEL{v, v, v, 0};
    });
    std::vector<BYTE> target;
    ASSERT_TRUE(ScalePicture(source, 12, 4, 4, 4, &target));
    int nDarkest = 255;
    for (int x = 0; x < 4; ++x)
        nDarkest = std::min<int>(nDarkest, At(target, 4, x, 1).g);
    EXPECT_LT(nDarkest, 200);
}

TEST(PictureScale, RefusesBadSizes)
{
    std::vector<BYTE> source(4 * 4 * PICTURE_BYTES_PER_PIXEL, 9);
    std::vector<BYTE> target(3, 1);
    const struct
    {
        int nSourceWidth, nSourceHeight, nTargetWidth, nTargetHeight;
    } bad[] = {{0, 4, 4, 4}, {4, -1, 4, 4}, {4, 4, 0, 4}, {4, 4, 4, -3}, {5, 4, 8, 8}};
    for (const auto& size : bad)
    {
        EXPECT_FALSE(ScalePicture(source, size.nSourceWidth, size.nSourceHeight, size.nTargetWidth,
                                  size.nTargetHeight, &target))
            << size.nSourceWidth << "x" << size.nSourceHeight << " to " << size.nTargetWidth << "x"
            << size.nTargetHeight;
        EXPECT_TRUE(target.empty());
    }
}

// 96 dots per inch is the pictures' own size; other settings scale and round to the
// nearest pixel, as MulDiv does.
TEST(PictureScale, LengthsAtDpi)
{
    const struct
    {
        int nLength, nDpi, nExpected;
    } cases[] = {{475, 96, 475}, {475, 120, 594}, {475, 144, 713}, {476, 144, 714}, {478, 144, 717},
                 {475, 192, 950}, {157, 144, 236}, {308, 144, 462}, {1, 144, 2}, {1, 120, 1}, {0, 192, 0},
                 {32, 144, 48}, {32, 192, 64}, {-3, 144, -5}};
    for (const auto& testCase : cases)
        EXPECT_EQ(ScaleToDpi(testCase.nLength, testCase.nDpi), testCase.nExpected)
            << testCase.nLength << " at " << testCase.nDpi;
}
