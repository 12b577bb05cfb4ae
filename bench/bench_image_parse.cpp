// Parse of a 256 MiB image whose boot and layout sectors sit in its last block, next
// to one plain read of the same file. Goal: the parse takes at most twice the read.
// The parse must succeed.
//
//   bench_image_parse [--quick]      (--quick: about 16 MiB, 2 rounds)
#include <chrono>
#include <cstdio>
#include <vector>

#include "image/OSUtil.h"
#include "testsupport/ImageBuilder.h"
#include "BenchFigure.h"

namespace
{
constexpr const char* BENCH_NAME = "bench_image_parse";
// The goal is on parse time over read time, so it is printed with "<=" rather than ">=" like the
// rate ratios of the other benchmarks.
constexpr double TIME_GOAL = 2.0;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Gives the seconds to open the file and read all of it in 1 MiB chunks; opening the file counts
// in the time, because the parse also opens it.
double ReadWhole(const std::string& strPath)
{
    std::vector<BYTE> chunk(1 << 20);
    auto start = std::chrono::steady_clock::now();
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return -1;
    size_t nTotal = 0;
    size_t nRead = 0;
    while ((nRead = std::fread(chunk.data(), 1, chunk.size(), pFile)) > 0)
        nTotal += nRead;
    std::fclose(pFile);
    double dSeconds = Seconds(std::chrono::steady_clock::now() - start);
    // An empty file and a failed open both give -1, which main treats as a read failure.
    return nTotal > 0 ? dSeconds : -1;
}

// Times construction, InitFile and Close together, so the figure covers the whole parse; the time
// comes back even when the parse failed, and the caller must check *pCode.
double ParseOnce(const std::string& strPath, int* pCode)
{
    auto start = std::chrono::steady_clock::now();
    COSUtil util;
    *pCode = 0;
    util.InitFile(strPath.c_str(), pCode);
    util.Close();
    return Seconds(std::chrono::steady_clock::now() - start);
}
}

int main(int argc, char** argv)
{
    bool bQuick = IsQuickRun(argc, argv);
    const DWORD dwOsBlocks = ((bQuick ? 16u : 256u) << 20) / BLOCK_SIZE;   // 2016 (126) blocks, about 256 (16) MiB
    const int nRounds = bQuick ? 2 : 5;
    CTempDir dir;
    std::string strPath = dir.File("temp.dat");
    CImageBuilder image;
    // The boot sector starts the last OS block (block dwOsBlocks - 1), so the parse has to reach
    // the end of the file to find its layout.
    image.SetOsPartBlocks(dwOsBlocks).SetBootSector(static_cast<int64_t>(dwOsBlocks - 1) * SECTORS_PER_BLOCK);
    if (!image.WriteTo(strPath))
        return BenchFailed(BENCH_NAME, "cannot write %s", strPath.c_str());

    ReadWhole(strPath);   // both runs read from the page cache
    double dRead = 1e9;
    double dParse = 1e9;
    // Each round reads and then parses; the two minima are kept apart, and the first failure of
    // either ends the run.
    for (int i = 0; i < nRounds; ++i)
    {
        double d = ReadWhole(strPath);
        if (d < 0)
            return BenchFailed(BENCH_NAME, "cannot read %s", strPath.c_str());
        if (d < dRead)
            dRead = d;
        int nCode = 0;
        d = ParseOnce(strPath, &nCode);
        if (nCode != IMAGE_OK)
            return BenchFailed(BENCH_NAME, "the parse ended with code %d, not %d", nCode, IMAGE_OK);
        if (d < dParse)
            dParse = d;
    }
    // The size comes from the builder's required length, not from the bytes ReadWhole counted.
    double dMiB = static_cast<double>(image.RequiredLength()) / (1 << 20);
    std::printf("image:        %.1f MiB, layout sector in the last block, best of %d\n", dMiB, nRounds);
    std::printf("plain read:   %8.2f ms  (%.0f MiB/s)\n", dRead * 1e3, dMiB / dRead);
    std::printf("parse:        %8.2f ms  (%.0f MiB/s)\n", dParse * 1e3, dMiB / dParse);
    std::printf("parse / read: %8.2f  (goal: at most %.2f)\n", dParse / dRead, TIME_GOAL);
    PrintFigure("image_parse_ms", dParse * 1e3, "ms");
    PrintFigure("image_plain_read_ms", dRead * 1e3, "ms");
    PrintFigure("image_parse_over_read", dParse / dRead, "x", "<=", TIME_GOAL);
    return 0;
}
