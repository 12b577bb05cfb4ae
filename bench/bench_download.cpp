// ProcessDownload of a 64 MiB prepared buffer into a pipe drained by another
// thread, next to writing the same bytes with plain 12288-byte write calls on the
// same (non-blocking) port, waiting for room when the pipe is full: MB/s of each
// and their ratio. Goal: the ratio plain time / ProcessDownload time is 0.9 or more.
// Every send must succeed and the drain must receive every byte written.
//
//   bench_download [--quick]      (--quick: 8 MiB, 2 rounds)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "image/OSUtil.h"
#include "link/Downloader.h"
#include "platform/posix/TtyPortDriver.h"
#include "BenchFigure.h"

// The benchmark uses only COSUtil's buffer members; these stand in for the image
// container's own constructor and destructor when they are not linked in.
__attribute__((weak)) COSUtil::COSUtil()
{
}
__attribute__((weak)) COSUtil::~COSUtil()
{
}

namespace
{
constexpr const char* BENCH_NAME = "bench_download";
constexpr double RATIO_GOAL = 0.9;
constexpr int POLL_MS = 100;
constexpr int WRITE_LIMIT_MS = 10000;

// Reads the pipe on a thread of its own and counts the bytes. It ends at the end of
// the pipe, on a read error, or once stopped and nothing more came for POLL_MS; the
// destructor stops and joins it, so no path leaves the thread running.
class CDrainer
{
public:
    explicit CDrainer(int nFd) : m_nFd(nFd), m_Thread([this] { Run(); }) {}
    ~CDrainer() { Finish(); }
    CDrainer(const CDrainer&) = delete;
    CDrainer& operator=(const CDrainer&) = delete;

    // Stops the thread and waits for it; the bytes it read.
    size_t Finish()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_nDrained.load();
    }

private:
    void Run()
    {
        std::vector<BYTE> buf(1 << 20);
        for (;;)
        {
            pollfd pfd{m_nFd, POLLIN, 0};
            int nReady = ::poll(&pfd, 1, POLL_MS);
            if (nReady < 0 && errno != EINTR)
                return;
            if (nReady <= 0)
            {
                if (m_bStop.load())
                    return;
                continue;
            }
            ssize_t nRead = ::read(m_nFd, buf.data(), buf.size());
            if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (nRead <= 0)
                return;
            m_nDrained += static_cast<size_t>(nRead);
        }
    }

    int m_nFd;
    std::atomic<bool> m_bStop{false};
    std::atomic<size_t> m_nDrained{0};
    std::thread m_Thread;
};

// Closes the descriptor when it goes.
struct CFd
{
    int m_nFd = -1;
    ~CFd() { Close(); }
    void Close()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        m_nFd = -1;
    }
};

// Writes all nLen bytes to a non-blocking descriptor, waiting for room whenever it
// is full; false on an error or when no byte went for WRITE_LIMIT_MS.
bool WriteAll(int nFd, const BYTE* pData, size_t nLen)
{
    while (nLen > 0)
    {
        ssize_t nDone = ::write(nFd, pData, nLen);
        if (nDone > 0)
        {
            pData += nDone;
            nLen -= static_cast<size_t>(nDone);
            continue;
        }
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone < 0 && errno == EAGAIN)
        {
            pollfd pfd{nFd, POLLOUT, 0};
            int nReady = ::poll(&pfd, 1, WRITE_LIMIT_MS);
            if (nReady > 0 && (pfd.revents & POLLOUT) != 0)
                continue;
            if (nReady < 0 && errno == EINTR)
                continue;
        }
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    bool bQuick = IsQuickRun(argc, argv);
    const size_t nPayloadSize = bQuick ? 8u << 20 : 64u << 20;
    const int nRounds = bQuick ? 2 : 10;

    int fds[2];
    if (::pipe(fds) != 0)
        return BenchFailed(BENCH_NAME, "pipe: %s", std::strerror(errno));
    CFd readEnd{fds[0]};
    CFd writeEnd{fds[1]};

    CClock clock;
    CTtyPortDriver tty;
    PlatformContext context;
    context.pClock = &clock;
    context.pPortDriver = &tty;
    CDownloader link(context);
    char szPath[64];
    std::snprintf(szPath, sizeof(szPath), "/proc/self/fd/%d", writeEnd.m_nFd);
    link.AddUSB(szPath);
    if (!link.OpenUSB(0))
        return BenchFailed(BENCH_NAME, "the port %s does not open", szPath);
    PORT_HANDLE hPort = link.m_PortInfo[0].hOut;

    std::vector<BYTE> payload(nPayloadSize);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<BYTE>(i * 131 + (i >> 13));
    std::vector<BYTE> buf(nPayloadSize + FRAME_OVERHEAD);
    COSUtil util;

    auto TimeLink = [&]() -> double {
        std::memcpy(buf.data(), payload.data(), nPayloadSize);   // a fresh preparation, not timed
        util.m_pBuf = buf.data();
        util.m_nBufLen = static_cast<DWORD>(buf.size());
        auto tpStart = std::chrono::steady_clock::now();
        int nResult = link.ProcessDownload(&util, 0, 0);
        double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();
        return nResult == DOWNLOAD_OK ? dSeconds : -1;
    };
    auto TimePlain = [&]() -> double {
        // The same number of bytes, written plainly in pieces of the same size.
        auto tpStart = std::chrono::steady_clock::now();
        for (size_t nPos = 0; nPos < buf.size(); nPos += DOWNLOAD_PIECE_SIZE)
        {
            size_t nPiece = buf.size() - nPos < DOWNLOAD_PIECE_SIZE ? buf.size() - nPos : DOWNLOAD_PIECE_SIZE;
            if (!WriteAll(static_cast<int>(hPort), buf.data() + nPos, nPiece))
                return -1;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();
    };

    double dBestLink = 1e9;
    double dBestPlain = 1e9;
    size_t nDrained = 0;
    {
        CDrainer drainer(readEnd.m_nFd);
        // The two alternate, each going first every other round, so neither profits
        // from the order; the best round of each counts.
        for (int nRound = 0; nRound < nRounds; ++nRound)
        {
            double dLink;
            double dPlain;
            if (nRound % 2 == 0)
            {
                dLink = TimeLink();
                dPlain = TimePlain();
            }
            else
            {
                dPlain = TimePlain();
                dLink = TimeLink();
            }
            if (dLink < 0)
                return BenchFailed(BENCH_NAME, "ProcessDownload failed in round %d", nRound + 1);
            if (dPlain < 0)
                return BenchFailed(BENCH_NAME, "a plain write failed in round %d: %s", nRound + 1,
                                   std::strerror(errno));
            dBestLink = dLink < dBestLink ? dLink : dBestLink;
            dBestPlain = dPlain < dBestPlain ? dPlain : dBestPlain;
        }
        // With both write ends closed the drainer reads to the end of the pipe.
        link.ClosePort(0);
        writeEnd.Close();
        nDrained = drainer.Finish();
    }
    size_t nExpected = static_cast<size_t>(nRounds) * 2 * buf.size();
    if (nDrained != nExpected)
        return BenchFailed(BENCH_NAME, "the pipe received %zu bytes, %zu were written", nDrained, nExpected);

    double dMB = static_cast<double>(buf.size()) / 1e6;
    std::printf("payload          %zu MiB, best of %d\n", nPayloadSize >> 20, nRounds);
    std::printf("ProcessDownload  %.0f MB/s\n", dMB / dBestLink);
    std::printf("plain writes     %.0f MB/s\n", dMB / dBestPlain);
    std::printf("ratio            %.2f (goal >= %.1f)\n", dBestPlain / dBestLink, RATIO_GOAL);
    PrintFigure("download_rate", dMB / dBestLink, "MB/s");
    PrintFigure("download_plain_write_rate", dMB / dBestPlain, "MB/s");
    PrintFigure("download_ratio", dBestPlain / dBestLink, "x", ">=", RATIO_GOAL);
    return 0;
}
