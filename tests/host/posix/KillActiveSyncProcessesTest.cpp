// Terminating the sync software's processes by name on Linux, with real children.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/ActiveSync.h"
#include "platform/posix/PosixProcesses.h"

// posix_spawn takes the environment explicitly, so passing environ gives each sleeper this test's
// own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace
{
// Starts a copy of sleep with the argument 30, so the child outlives the test unless something
// ends it. It returns 0 when posix_spawn fails, and the callers assert against that.
pid_t SpawnSleeper(const fs::path& program)
{
    std::string strProgram = program.string();
    std::string strSeconds = "30";
    // argv needs non-const char pointers, so the path and the argument live in local strings whose
    // data() stays valid until posix_spawn returns.
    char* argv[] = {strProgram.data(), strSeconds.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, strProgram.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

// Waits for the child to end (up to 5 s); true with its status when it did.
bool WaitChild(pid_t pid, int* pnStatus)
{
    // 5000 polls with a 1 ms sleep each bound the wait at about 5 s. WNOHANG makes waitpid return
    // 0 instead of blocking while the child still runs.
    for (int i = 0; i < 5000; ++i)
    {
        if (waitpid(pid, pnStatus, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The base name shows in /proc once the child has executed its program.
bool WaitForName(CPosixProcesses& host, pid_t pid, const char* pszName)
{
    for (int i = 0; i < 5000; ++i)
    {
        char szName[260];
        // The process is opened afresh on each poll and closed before the next, so no handle stays
        // open when the name never appears.
        PROCESS_HANDLE hProcess = host.OpenProcess(static_cast<DWORD>(pid));
        bool bNamed = hProcess != 0 && host.GetProcessBaseName(hProcess, szName, sizeof(szName)) &&
                      std::string(szName) == pszName;
        if (hProcess != 0)
            host.CloseProcess(hProcess);
        if (bNamed)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
}

TEST(KillActiveSyncProcessesOnLinux, TerminatesOnlyTheSyncProcessNames)
{
    char szTemplate[] = "/tmp/vuq_kill_XXXXXX";
    fs::path folder = mkdtemp(szTemplate);
    // The second copy differs from the sync name only by a suffix, so it shows whether the match
    // is on the whole name.
    fs::copy_file("/bin/sleep", folder / "wcesmgr.exe");
    fs::copy_file("/bin/sleep", folder / "wcesmgr2.exe");

    CPosixProcesses host;
    CClock clock(1000);
    PlatformContext platform;
    platform.pClock = &clock;
    AttachHost(platform, host);

    pid_t pidSync = SpawnSleeper(folder / "wcesmgr.exe");
    pid_t pidOther = SpawnSleeper(folder / "wcesmgr2.exe");
    ASSERT_NE(pidSync, 0);
    ASSERT_NE(pidOther, 0);
    // Without this wait the kill could run while a child still carries the test's own name, and
    // the kill would miss it.
    ASSERT_TRUE(WaitForName(host, pidSync, "wcesmgr.exe"));
    ASSERT_TRUE(WaitForName(host, pidOther, "wcesmgr2.exe"));

    KillActiveSyncProcesses(platform);

    // Both children are reaped and the folder removed before any assertion, so a failed ASSERT
    // cannot leave a sleeper running for 30 s or the copies on disk. A waitpid with WNOHANG that
    // returns 0 means the lookalike had not ended.
    int nStatus = 0;
    bool bSyncEnded = WaitChild(pidSync, &nStatus);
    if (!bSyncEnded)
    {
        kill(pidSync, SIGKILL);
        waitpid(pidSync, nullptr, 0);
    }
    int nOtherStatus = 0;
    bool bOtherRunning = waitpid(pidOther, &nOtherStatus, WNOHANG) == 0;
    kill(pidOther, SIGKILL);
    waitpid(pidOther, nullptr, 0);
    fs::remove_all(folder);

    ASSERT_TRUE(bSyncEnded);
    // The sync child must have died from SIGKILL, not from sleep running out. The fallback kill
    // runs only when the wait timed out, and in that case the ASSERT above has already failed.
    EXPECT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(WTERMSIG(nStatus), SIGKILL);
    EXPECT_TRUE(bOtherRunning);
}
