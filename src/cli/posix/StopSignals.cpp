// Ctrl-C and SIGTERM on Linux: the handler only writes one byte into a pipe
// (write is async-signal-safe and keeps errno as it found it); a thread reads the
// pipe and hands the request to the sink.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/LocalMachine.h"
#include "cli/RunControl.h"

namespace
{
constexpr char BYTE_QUIT = 0;
int g_nSignalPipe[2] = {-1, -1};

extern "C" void OnStopSignalHandler(int nSignal)
{
    int nSavedErrno = errno;
    char cByte = nSignal == SIGINT ? static_cast<char>(STOP_SIGNAL_INTERRUPT) : static_cast<char>(STOP_SIGNAL_TERMINATE);
    ssize_t nWritten = ::write(g_nSignalPipe[1], &cByte, 1);
    (void)nWritten;
    errno = nSavedErrno;
}

class CPosixStopSignalWatch : public CStopSignalWatch
{
public:
    explicit CPosixStopSignalWatch(IStopSignalSink& sink) : m_Sink(sink) {}

    bool Start()
    {
        if (::pipe2(g_nSignalPipe, O_CLOEXEC) != 0)
            return false;
        // A full pipe drops a signal rather than blocking the handler.
        ::fcntl(g_nSignalPipe[1], F_SETFL, O_NONBLOCK);
        m_Thread = std::thread([this] { Watch(); });
        struct sigaction action{};
        action.sa_handler = OnStopSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_OldInterrupt);
        ::sigaction(SIGTERM, &action, &m_OldTerminate);
        return true;
    }

    ~CPosixStopSignalWatch() override
    {
        if (!m_Thread.joinable())
            return;
        ::sigaction(SIGINT, &m_OldInterrupt, nullptr);
        ::sigaction(SIGTERM, &m_OldTerminate, nullptr);
        char cQuit = BYTE_QUIT;
        while (::write(g_nSignalPipe[1], &cQuit, 1) != 1 && errno == EINTR)
        {
        }
        m_Thread.join();
        ::close(g_nSignalPipe[0]);
        ::close(g_nSignalPipe[1]);
        g_nSignalPipe[0] = -1;
        g_nSignalPipe[1] = -1;
    }

private:
    void Watch()
    {
        for (;;)
        {
            char cByte = BYTE_QUIT;
            ssize_t nRead = ::read(g_nSignalPipe[0], &cByte, 1);
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead != 1 || cByte == BYTE_QUIT)
                return;
            m_Sink.OnStopSignal(cByte);
        }
    }

    IStopSignalSink& m_Sink;
    std::thread m_Thread;
    struct sigaction m_OldInterrupt{};
    struct sigaction m_OldTerminate{};
};
}

std::unique_ptr<CStopSignalWatch> WatchStopSignals(IStopSignalSink& sink)
{
    if (g_nSignalPipe[0] >= 0)
        return nullptr;   // one watch at a time
    auto pWatch = std::make_unique<CPosixStopSignalWatch>(sink);
    if (!pWatch->Start())
    {
        std::fprintf(stderr, "vuqctl: Ctrl-C cannot be watched: %s\n", std::strerror(errno));
        return nullptr;
    }
    return pWatch;
}
