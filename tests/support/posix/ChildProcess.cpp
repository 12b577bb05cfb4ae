/*
 * Runs a program with posix_spawn and gathers its standard output and error into two strings while
 * it runs. Start sets up the pipes, or takes a terminal's master for the output, and Pump polls
 * both read ends and appends what arrives. WaitFor and Wait drive Pump until a condition on the
 * text holds, the time runs out or the child ends. Wait reaps the child and then drains what it
 * left unread. The destructor kills and reaps a child still running and closes the read ends,
 * leaving a terminal master to its owner.
 */
#include "testsupport/posix/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// The parent's environment, copied into the child's ahead of the extra variables in env.
extern char** environ;

CChildProcess::~CChildProcess()
{
    // m_nPid is -1 after Wait or a failed Start, which skips this; otherwise SIGKILL and a
    // blocking waitpid leave no unreaped child behind.
    if (m_nPid > 0)
    {
        ::kill(m_nPid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
    }
    // A terminal master belongs to the caller of Start, so only a pipe's read end is closed here.
    if (m_nOut >= 0 && !m_bOutIsMaster)
        ::close(m_nOut);
    if (m_nErr >= 0)
        ::close(m_nErr);
}

bool CChildProcess::Start(const std::string& strProgram, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, int nOutTerminal, int nOutMaster)
{
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Both pipes are close-on-exec, so the child keeps only the copies the file actions place on
    // descriptors 1 and 2.
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return false;
    // With a terminal there is no output pipe; outPipe stays {-1, -1}, which the close and the
    // choice of m_nOut below rely on.
    if (nOutTerminal < 0 && ::pipe2(outPipe, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, nOutTerminal >= 0 ? nOutTerminal : outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child starts with the default handling of the signals a test sends, also
    // when the test runs in a background job that ignores Ctrl-C.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, so a signal blocked in the test's thread is not blocked in the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv[0] is the program path, then args; the char* arrays point into argStrings and
    // envStrings, which live until posix_spawn has returned.
    std::vector<std::string> argStrings;
    argStrings.push_back(strProgram);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& strArg : argStrings)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** ppVar = environ; *ppVar != nullptr; ++ppVar)
        envStrings.emplace_back(*ppVar);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& strVar : envStrings)
        envp.push_back(strVar.data());
    envp.push_back(nullptr);

    // posix_spawn returns an error number rather than setting errno; the pipe ends are stored
    // below even on failure so the destructor closes them.
    int nSpawn = posix_spawn(&m_nPid, strProgram.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(errPipe[1]);
    if (outPipe[1] >= 0)
        ::close(outPipe[1]);
    m_nErr = errPipe[0];
    if (nOutTerminal >= 0)
    {
        m_nOut = nOutMaster;
        m_bOutIsMaster = true;
    }
    else
    {
        m_nOut = outPipe[0];
    }
    if (nSpawn != 0)
    {
        m_nPid = -1;
        return false;
    }
    return true;
}

bool CChildProcess::Pump(int nMs)
{
    // A closed side has fd -1, which poll skips and leaves with revents 0, so both entries are
    // always passed.
    pollfd fds[2] = {{m_nOut, POLLIN, 0}, {m_nErr, POLLIN, 0}};
    int nOpen = (m_nOut >= 0 ? 1 : 0) + (m_nErr >= 0 ? 1 : 0);
    if (nOpen == 0)
        return false;
    // A time-out or poll error still counts as open, so the callers keep looping until their own
    // deadline.
    if (::poll(fds, 2, nMs) <= 0)
        return true;
    for (int i = 0; i < 2; ++i)
    {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buf[4096];
        // One read per ready descriptor per call; more than 4096 waiting bytes are taken by later
        // calls.
        ssize_t nRead = ::read(fds[i].fd, buf, sizeof(buf));
        if (nRead > 0)
        {
            (i == 0 ? m_strOut : m_strErr).append(buf, static_cast<size_t>(nRead));
            continue;
        }
        if (nRead < 0 && errno == EINTR)
            continue;
        // End of the output (a terminal's master reports EIO once the child's side
        // is closed everywhere).
        if (i == 0)
        {
            if (!m_bOutIsMaster)
                ::close(m_nOut);
            m_nOut = -1;
        }
        else
        {
            ::close(m_nErr);
            m_nErr = -1;
        }
    }
    return true;
}

bool CChildProcess::WaitFor(const std::function<bool(const std::string&, const std::string&)>& fnDone,
                            DWORD dwRealMs)
{
    auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwRealMs);
    while (!fnDone(m_strOut, m_strErr))
    {
        auto msLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
        // Each Pump waits at most 50 ms so fnDone is checked soon after new text: 120 ms left
        // gives 50, 30 ms gives 30. When the time is up or both outputs closed, fnDone gets one
        // last look.
        if (msLeft.count() <= 0 || !Pump(static_cast<int>(msLeft.count() < 50 ? msLeft.count() : 50)))
            return fnDone(m_strOut, m_strErr);
    }
    return true;
}

bool CChildProcess::Signal(int nSignal)
{
    return m_nPid > 0 && ::kill(m_nPid, nSignal) == 0;
}

int CChildProcess::Wait(DWORD dwRealMs)
{
    if (m_nPid <= 0)
        return -1;
    auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwRealMs);
    int nStatus = 0;
    for (;;)
    {
        // WNOHANG with Pump(20) between tries keeps the pipes read, so a child blocked on a full
        // pipe can still finish.
        pid_t nDone = ::waitpid(m_nPid, &nStatus, WNOHANG);
        if (nDone == m_nPid)
            break;
        if (std::chrono::steady_clock::now() >= tpEnd)
        {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, &nStatus, 0);
            m_nPid = -1;
            return -1;
        }
        Pump(20);
    }
    // Cleared so Signal and the destructor leave the reaped child alone.
    m_nPid = -1;
    // What the child wrote before it ended; a terminal master has no end of its
    // own once the child is gone, so it is read until it has nothing more.
    while ((m_nOut >= 0 || m_nErr >= 0) && Pump(m_bOutIsMaster ? 100 : 1000))
    {
        // With only the master left, one more 100 ms poll decides: nothing arriving ends the loop.
        if (m_bOutIsMaster && m_nErr < 0)
        {
            pollfd fd{m_nOut, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                break;
        }
    }
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        return 128 + WTERMSIG(nStatus);
    return -1;
}
