// ByteCheckSum over 64 MiB next to a plain read of the same buffer (a sum of its
// 64-bit words), in the same run, timed in this thread's processor time: GB/s of
// each and their ratio. Goal: the checksum runs at 0.8 or more of the plain read.
// The portable byte sum (what a build without SSE2 runs) is timed as well, without a
// goal. Before timing, the checksum is checked against a plain byte loop, whole and
// at odd offsets and lengths.
//
//   bench_checksum [--quick]      (--quick: 8 MiB, 3 rounds)
#include <time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "link/Downloader.h"
#include "link/FrameFormat.h"
#include "BenchFigure.h"

namespace
{
constexpr const char* BENCH_NAME = "bench_checksum";
constexpr double RATIO_GOAL = 0.8;

// The processor time this thread spent in fn: on a busy machine, the moments the
// thread waits for a processor do not count against either side.
double SecondsOf(const std::function<void()>& fn)
{
    timespec tsStart{};
    timespec tsEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &tsStart);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &tsEnd);
    return static_cast<double>(tsEnd.tv_sec - tsStart.tv_sec) + static_cast<double>(tsEnd.tv_nsec - tsStart.tv_nsec) * 1e-9;
}

WORD ByteLoop(const BYTE* pBuf, size_t nLen)
{
    WORD wSum = 0;
    for (size_t i = 0; i < nLen; ++i)
        wSum = static_cast<WORD>(wSum + pBuf[i]);
    return wSum;
}
}

int main(int argc, char** argv)
{
    bool bQuick = IsQuickRun(argc, argv);
    const size_t nBufferSize = bQuick ? 8u << 20 : 64u << 20;
    const int nRounds = bQuick ? 3 : 15;

    std::vector<BYTE> buf(nBufferSize);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < nBufferSize; i += 8)
    {
        QWORD qw = rng();
        std::memcpy(&buf[i], &qw, 8);
    }

    // Exactness first: the 16-bit wrapping byte sum, of the whole buffer and of
    // pieces that start and end off any word boundary.
    struct PIECE
    {
        size_t nOffset;
        size_t nLen;
    };
    const PIECE pieces[] = {{0, nBufferSize}, {1, nBufferSize - 1}, {3, nBufferSize - 10}, {7, 12287}, {5, 255},
                            {9, 257},         {0, 0},               {13, 1}};
    for (const PIECE& piece : pieces)
    {
        WORD wNaive = ByteLoop(buf.data() + piece.nOffset, piece.nLen);
        WORD wFast = CDownloader::ByteCheckSum(buf.data() + piece.nOffset, static_cast<int>(piece.nLen));
        if (wFast != wNaive)
            return BenchFailed(BENCH_NAME, "ByteCheckSum 0x%04X, byte loop 0x%04X at offset %zu, length %zu", wFast,
                               wNaive, piece.nOffset, piece.nLen);
    }

    volatile WORD wSink = 0;
    volatile QWORD qwSink = 0;
    auto Checksum = [&] { wSink = CDownloader::ByteCheckSum(buf.data(), static_cast<int>(buf.size())); };
    auto PlainRead = [&] {
        QWORD qwSum = 0;
        for (size_t i = 0; i < nBufferSize; i += 8)
        {
            QWORD qw;
            std::memcpy(&qw, &buf[i], 8);
            qwSum += qw;
        }
        qwSink = qwSum;
    };
    auto Portable = [&] { qwSink = SumFrameBytesPortable(buf.data(), buf.size()); };
    // The three take turns, each going first in its own rounds, so that a busy
    // moment of the machine does not fall on one of them only; the best round of
    // each counts.
    const std::function<void()> contenders[] = {Checksum, PlainRead, Portable};
    double best[] = {1e9, 1e9, 1e9};
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        for (int k = 0; k < 3; ++k)
        {
            int nWhich = (nRound + k) % 3;
            double dSeconds = SecondsOf(contenders[nWhich]);
            best[nWhich] = dSeconds < best[nWhich] ? dSeconds : best[nWhich];
        }
    }
    double dChecksum = best[0];
    double dPlain = best[1];
    double dPortable = best[2];
    double dGB = static_cast<double>(nBufferSize) / 1e9;
    std::printf("buffer         %zu MiB, best of %d\n", nBufferSize >> 20, nRounds);
    std::printf("ByteCheckSum   %.2f GB/s (checksum 0x%04X)\n", dGB / dChecksum, static_cast<unsigned>(wSink));
    std::printf("plain read     %.2f GB/s\n", dGB / dPlain);
    std::printf("ratio          %.2f (goal >= %.1f)\n", dPlain / dChecksum, RATIO_GOAL);
    std::printf("portable loop  %.2f GB/s, ratio %.2f (the sum of builds without SSE2)\n", dGB / dPortable,
                dPlain / dPortable);
    PrintFigure("checksum_rate", dGB / dChecksum, "GB/s");
    PrintFigure("checksum_plain_read_rate", dGB / dPlain, "GB/s");
    PrintFigure("checksum_ratio", dPlain / dChecksum, "x", ">=", RATIO_GOAL);
    PrintFigure("checksum_portable_ratio", dPlain / dPortable, "x");
    (void)qwSink;
    return 0;
}
