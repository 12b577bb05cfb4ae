#include "ui/PictureScale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
// The source pixels one target pixel of an axis is made of, with their weights
// (summing to 1).
struct AXIS_TAP
{
    int nFirst;                   // the first source pixel
    std::vector<float> weights;   // one per source pixel from nFirst on
};

// The taps of every target pixel of an axis scaled from nSource to nTarget pixels.
// A target pixel's centre is placed in source coordinates; the tent reaches one
// source pixel either side, or one target pixel's width of source pixels when the
// axis shrinks. Pixels beyond an edge take the edge pixel's weight.
std::vector<AXIS_TAP> AxisTaps(int nSource, int nTarget)
{
    std::vector<AXIS_TAP> taps(static_cast<size_t>(nTarget));
    const double dRatio = static_cast<double>(nSource) / nTarget;
    const double dRadius = std::max(1.0, dRatio);
    for (int i = 0; i < nTarget; ++i)
    {
        const double dCentre = (i + 0.5) * dRatio - 0.5;
        int nLow = static_cast<int>(std::floor(dCentre - dRadius)) + 1;
        int nHigh = static_cast<int>(std::ceil(dCentre + dRadius)) - 1;
        int nFirst = std::clamp(nLow, 0, nSource - 1);
        int nLast = std::clamp(nHigh, 0, nSource - 1);
        AXIS_TAP& tap = taps[static_cast<size_t>(i)];
        tap.nFirst = nFirst;
        tap.weights.assign(static_cast<size_t>(nLast - nFirst + 1), 0.0f);
        double dSum = 0.0;
        for (int x = nLow; x <= nHigh; ++x)
        {
            double dWeight = 1.0 - std::fabs(x - dCentre) / dRadius;
            if (dWeight <= 0.0)
                continue;
            int nAt = std::clamp(x, 0, nSource - 1);
            tap.weights[static_cast<size_t>(nAt - nFirst)] += static_cast<float>(dWeight);
            dSum += dWeight;
        }
        // The source pixel nearest the centre is always inside the tent, so dSum > 0.
        for (float& fWeight : tap.weights)
            fWeight = static_cast<float>(fWeight / dSum);
    }
    return taps;
}

BYTE ToByte(float fValue)
{
    return static_cast<BYTE>(std::clamp(static_cast<int>(std::lround(fValue)), 0, 255));
}
}

bool ScalePicture(const std::vector<BYTE>& source, int nSourceWidth, int nSourceHeight, int nTargetWidth,
                  int nTargetHeight, std::vector<BYTE>* pTarget)
{
    pTarget->clear();
    if (nSourceWidth <= 0 || nSourceHeight <= 0 || nTargetWidth <= 0 || nTargetHeight <= 0)
        return false;
    const size_t nSourceRow = static_cast<size_t>(nSourceWidth) * PICTURE_BYTES_PER_PIXEL;
    if (source.size() < nSourceRow * static_cast<size_t>(nSourceHeight))
        return false;
    const size_t nTargetRow = static_cast<size_t>(nTargetWidth) * PICTURE_BYTES_PER_PIXEL;
    if (nSourceWidth == nTargetWidth && nSourceHeight == nTargetHeight)
    {
        pTarget->assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(nSourceRow * nSourceHeight));
        return true;
    }

    // Rows first (to the target's width), then columns (to its height).
    const std::vector<AXIS_TAP> columns = AxisTaps(nSourceWidth, nTargetWidth);
    std::vector<float> wide(nTargetRow * static_cast<size_t>(nSourceHeight));
    for (int y = 0; y < nSourceHeight; ++y)
    {
        const BYTE* pRow = source.data() + nSourceRow * static_cast<size_t>(y);
        float* pOut = wide.data() + nTargetRow * static_cast<size_t>(y);
        for (int x = 0; x < nTargetWidth; ++x)
        {
            const AXIS_TAP& tap = columns[static_cast<size_t>(x)];
            for (int c = 0; c < PICTURE_BYTES_PER_PIXEL; ++c)
            {
                float fSum = 0.0f;
                for (size_t k = 0; k < tap.weights.size(); ++k)
                    fSum += tap.weights[k] * pRow[(static_cast<size_t>(tap.nFirst) + k) * PICTURE_BYTES_PER_PIXEL + c];
                pOut[static_cast<size_t>(x) * PICTURE_BYTES_PER_PIXEL + c] = fSum;
            }
        }
    }

    const std::vector<AXIS_TAP> rows = AxisTaps(nSourceHeight, nTargetHeight);
    pTarget->resize(nTargetRow * static_cast<size_t>(nTargetHeight));
    for (int y = 0; y < nTargetHeight; ++y)
    {
        const AXIS_TAP& tap = rows[static_cast<size_t>(y)];
        BYTE* pOut = pTarget->data() + nTargetRow * static_cast<size_t>(y);
        for (size_t i = 0; i < nTargetRow; ++i)
        {
            float fSum = 0.0f;
            for (size_t k = 0; k < tap.weights.size(); ++k)
                fSum += tap.weights[k] * wide[(static_cast<size_t>(tap.nFirst) + k) * nTargetRow + i];
            pOut[i] = ToByte(fSum);
        }
    }
    return true;
}

int ScaleToDpi(int nPixelsAt96, int nDpi)
{
    long long llProduct = static_cast<long long>(nPixelsAt96) * nDpi;
    long long llHalf = llProduct >= 0 ? 48 : -48;
    return static_cast<int>((llProduct + llHalf) / 96);
}
