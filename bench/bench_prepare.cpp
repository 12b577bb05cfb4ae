// PrepareOSOnMem of an image with a 64 MiB OS part (OS_TYPE 2: reserve region and
// operating system), next to one memcpy of the same size. Goal: the preparation's
// throughput is at least half the memcpy's. Every preparation must succeed.
//
//   bench_prepare [--quick]      (--quick: an OS part of about 8 MiB, 2 rounds)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/OSUtil.h"
#include "testsupport/ImageBuilder.h"
#include "BenchFigure.h"

namespace
{
constexpr const char* BENCH_NAME = "bench_prepare";
constexpr double RATIO_GOAL = 0.5;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
}

int main(int argc, char** argv)
{
    bool bQuick = IsQuickRun(argc, argv);
    const DWORD dwOsBlocks = ((bQuick ? 8u : 64u) << 20) / BLOCK_SIZE + 1;   // just over 64 (8) MiB
    const int nRounds = bQuick ? 2 : 5;
    CTempDir dir;
    std::string strPath = dir.File("temp.dat");
    CImageBuilder image;
    image.SetOsPartBlocks(dwOsBlocks);
    if (!image.WriteTo(strPath))
        return BenchFailed(BENCH_NAME, "cannot write %s", strPath.c_str());
    COSUtil util;
    int nCode = 0;
    if (!util.InitFile(strPath.c_str(), &nCode))
        return BenchFailed(BENCH_NAME, "the parse failed with code %d", nCode);
    DWORD dwSize = util.PrepareOSOnMem(FLAG_OS, OS_TYPE_RESERVE_AND_OS, nullptr, 0);
    if (dwSize < static_cast<DWORD>(nRounds))
        return BenchFailed(BENCH_NAME, "the preparation's size is %u", static_cast<unsigned>(dwSize));
    // Buffers are touched first so neither side pays for page faults.
    std::vector<BYTE> prepared(dwSize + 10, 1);
    std::vector<BYTE> source(dwSize, 2);
    std::vector<BYTE> copy(dwSize, 3);

    double dPrepare = 1e9;
    double dCopy = 1e9;
    for (int i = 0; i < nRounds; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        DWORD dwResult = util.PrepareOSOnMem(FLAG_OS, OS_TYPE_RESERVE_AND_OS, prepared.data(),
                                             static_cast<DWORD>(prepared.size()));
        double d = Seconds(std::chrono::steady_clock::now() - start);
        if (dwResult != 1)
            return BenchFailed(BENCH_NAME, "the preparation failed in round %d", i + 1);
        if (d < dPrepare)
            dPrepare = d;
        source[static_cast<size_t>(i)] = static_cast<BYTE>(i);
        start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), source.data(), dwSize);
        d = Seconds(std::chrono::steady_clock::now() - start);
        if (d < dCopy)
            dCopy = d;
    }
    double dMiB = static_cast<double>(dwSize) / (1 << 20);
    std::printf("prepared image:  %.1f MiB (OS_TYPE 2), check byte %u\n", dMiB, copy[dwSize / 2] ^ prepared[dwSize / 2]);
    std::printf("PrepareOSOnMem:  %8.2f ms  (%.0f MiB/s)\n", dPrepare * 1e3, dMiB / dPrepare);
    std::printf("memcpy:          %8.2f ms  (%.0f MiB/s)\n", dCopy * 1e3, dMiB / dCopy);
    std::printf("throughput ratio (prepare / memcpy): %.2f  (goal: at least %.2f)\n", dCopy / dPrepare, RATIO_GOAL);
    PrintFigure("prepare_rate", dMiB / dPrepare, "MiB/s");
    PrintFigure("prepare_memcpy_rate", dMiB / dCopy, "MiB/s");
    PrintFigure("prepare_ratio", dCopy / dPrepare, "x", ">=", RATIO_GOAL);
    return 0;
}
