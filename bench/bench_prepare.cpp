// PrepareOSOnMem of an image with a 64 MiB OS part (OS_TYPE 2: reserve region and
// operating system), next to one memcpy of the same size. Goal: the preparation's
// throughput is at least half the memcpy's.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/OSUtil.h"
#include "testsupport/ImageBuilder.h"

namespace
{
double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
}

int main()
{
    constexpr DWORD OS_BLOCKS = (64u << 20) / BLOCK_SIZE + 1;   // just over 64 MiB
    CTempDir dir;
    std::string strPath = dir.File("temp.dat");
    CImageBuilder image;
    image.SetOsPartBlocks(OS_BLOCKS);
    if (!image.WriteTo(strPath))
    {
        std::fprintf(stderr, "bench_prepare: cannot write %s\n", strPath.c_str());
        return 1;
    }
    COSUtil util;
    int nCode = 0;
    if (!util.InitFile(strPath.c_str(), &nCode))
    {
        std::fprintf(stderr, "bench_prepare: parse failed with code %d\n", nCode);
        return 1;
    }
    DWORD dwSize = util.PrepareOSOnMem(FLAG_OS, OS_TYPE_RESERVE_AND_OS, nullptr, 0);
    // Buffers are touched first so neither side pays for page faults.
    std::vector<BYTE> prepared(dwSize + 10, 1);
    std::vector<BYTE> source(dwSize, 2);
    std::vector<BYTE> copy(dwSize, 3);

    double dPrepare = 1e9;
    double dCopy = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        DWORD dwResult = util.PrepareOSOnMem(FLAG_OS, OS_TYPE_RESERVE_AND_OS, prepared.data(),
                                             static_cast<DWORD>(prepared.size()));
        double d = Seconds(std::chrono::steady_clock::now() - start);
        if (dwResult != 1)
        {
            std::fprintf(stderr, "bench_prepare: preparation failed\n");
            return 1;
        }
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
    std::printf("throughput ratio (prepare / memcpy): %.2f  (goal: at least 0.50)\n", dCopy / dPrepare);
    return 0;
}
