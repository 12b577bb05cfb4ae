// vuq_fault_campaign [--seed S] [--runs N] [--dialect current|legacy|both] [--list]
//
// Runs N whole updates against the virtual handset on the in-process bus, each on a
// virtual clock (its waits cost no real time), each with the faults its seed draws
// (seeds S, S+1, ...). After each run it checks the result against the faults, the
// frames the handset received, the run's time against the sum of the waits that can
// happen, the port, and the threads, descriptors and heap of the process. It prints
// the faults against the result codes, the slowest run, and for every failed check
// the arguments that replay that run alone. Exit status 1 when a check failed.
// --list prints what each run would draw, without running it.
// See docs/fault-campaign.md.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "campaign/CampaignFaults.h"
#include "campaign/CampaignRun.h"
#include "campaign/ResourceProbe.h"
#include "platform/Clock.h"

namespace
{
// Real time one run may take before the campaign gives up on it (a run that hangs
// without its clock noticing: a thread spinning, or blocked outside the clock).
constexpr DWORD WATCHDOG_MS = 300000;
// Heap the process may hold above its level after the first run.
constexpr long long HEAP_TOLERANCE_BYTES = 512 * 1024;
// Runs between two heap checks.
constexpr unsigned long long HEAP_BATCH = 50;
// Threads that have ended may take a moment to leave the thread list.
constexpr int SETTLE_TRIES = 100;
constexpr DWORD SETTLE_PAUSE_MS = 2;

struct OPTIONS
{
    unsigned long long ullSeed = 1;
    unsigned long long ullRuns = 100;
    int nDialect = -1;   // -1: both
    bool bList = false;
};

bool ParseArguments(int argc, char** argv, OPTIONS* pOptions)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* pszArg = argv[i];
        if (std::strcmp(pszArg, "--list") == 0)
        {
            pOptions->bList = true;
            continue;
        }
        const char* pszValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (pszValue == nullptr)
            return false;
        char* pszEnd = nullptr;
        if (std::strcmp(pszArg, "--seed") == 0)
            pOptions->ullSeed = std::strtoull(pszValue, &pszEnd, 10);
        else if (std::strcmp(pszArg, "--runs") == 0)
            pOptions->ullRuns = std::strtoull(pszValue, &pszEnd, 10);
        else if (std::strcmp(pszArg, "--dialect") == 0)
        {
            if (std::strcmp(pszValue, "current") == 0)
                pOptions->nDialect = CAMPAIGN_CURRENT;
            else if (std::strcmp(pszValue, "legacy") == 0)
                pOptions->nDialect = CAMPAIGN_LEGACY;
            else if (std::strcmp(pszValue, "both") == 0)
                pOptions->nDialect = -1;
            else
                return false;
            ++i;
            continue;
        }
        else
            return false;
        if (pszEnd == pszValue || *pszEnd != '\0')
            return false;
        ++i;
    }
    return true;
}

// Ends the process when one run takes too long in real time, naming the run.
class CWatchdog
{
public:
    CWatchdog() : m_Thread([this] { Watch(); }) {}
    ~CWatchdog()
    {
        m_bStop = true;
        m_Stop.Set();
        m_Thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    void Begin(const std::string& strRun)
    {
        std::lock_guard<std::mutex> lock(m_csRun);
        m_strRun = strRun;
        m_dwStart = m_Clock.GetTickCount();
        m_bInRun = true;
    }
    void End()
    {
        std::lock_guard<std::mutex> lock(m_csRun);
        m_bInRun = false;
    }

private:
    void Watch()
    {
        while (!m_bStop)
        {
            m_Clock.WaitForEvent(m_Stop, 1000);
            std::lock_guard<std::mutex> lock(m_csRun);
            if (m_bInRun && m_Clock.GetTickCount() - m_dwStart > WATCHDOG_MS)
            {
                std::fprintf(stderr, "HANG: no result after %u s of real time in run %s\n", WATCHDOG_MS / 1000,
                             m_strRun.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    CClock m_Clock{1};
    CEvent m_Stop{true, false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_csRun;
    std::string m_strRun;
    DWORD m_dwStart = 0;
    bool m_bInRun = false;
    std::thread m_Thread;
};

std::string ReplayArguments(const CAMPAIGN_DRAW& draw)
{
    return std::string("--dialect ") + DialectName(draw.nDialect) + " --seed " +
           std::to_string(static_cast<unsigned long long>(draw.qwSeed)) + " --runs 1";
}

void PrintTable(int nDialect, const std::map<int, std::map<int, unsigned long long>>& table)
{
    if (table.empty())
        return;
    std::map<int, bool> codes;
    for (const auto& [nRow, results] : table)
        for (const auto& [nCode, ullCount] : results)
            codes[nCode] = true;
    std::printf("\n%s updater: runs by fault (a run with two faults counts in both rows) and result\n",
                DialectName(nDialect));
    std::printf("  %-24s", "fault");
    for (const auto& [nCode, bSeen] : codes)
        std::printf(" %7d", nCode);
    std::printf("\n");
    for (const auto& [nRow, results] : table)
    {
        std::printf("  %-24s", nRow < 0 ? "none" : FaultKindName(nRow));
        for (const auto& [nCode, bSeen] : codes)
        {
            auto it = results.find(nCode);
            std::printf(" %7llu", it == results.end() ? 0ull : it->second);
        }
        std::printf("\n");
    }
}
}

int main(int argc, char** argv)
{
    OPTIONS options;
    if (!ParseArguments(argc, argv, &options))
    {
        std::fprintf(stderr, "usage: vuq_fault_campaign [--seed S] [--runs N] [--dialect current|legacy|both] [--list]\n");
        return 2;
    }

    CCampaignImages images;
    if (options.bList)
    {
        for (unsigned long long i = 0; i < options.ullRuns; ++i)
        {
            CAMPAIGN_DRAW draw = DrawRun(options.ullSeed + i, options.nDialect, images.Sizes());
            std::printf("%s: %s\n", ReplayArguments(draw).c_str(), DrawText(draw).c_str());
        }
        return 0;
    }
    CWatchdog watchdog;
    CClock realClock(1);
    auto tpStart = std::chrono::steady_clock::now();

    std::map<int, std::map<int, unsigned long long>> tables[2];
    unsigned long long ullFailed = 0;
    unsigned long long ullKnown = 0;
    unsigned long long ullTwoFaults = 0;
    RUN_OUTCOME slowest;
    CAMPAIGN_DRAW slowestDraw;
    bool bSlowestSet = false;
    RESOURCE_LEVEL heapLevel;
    bool bHeapLevelSet = false;
    unsigned long long ullJumps = 0;

    for (unsigned long long i = 0; i < options.ullRuns; ++i)
    {
        CAMPAIGN_DRAW draw = DrawRun(options.ullSeed + i, options.nDialect, images.Sizes());
        std::string strReplay = ReplayArguments(draw);
        RESOURCE_LEVEL before = MeasureResources();

        watchdog.Begin(strReplay + " (" + DrawText(draw) + ")");
        RUN_OUTCOME outcome = RunDrawnUpdate(draw, images);
        watchdog.End();

        RESOURCE_LEVEL after = MeasureResources();
        for (int nTry = 0; nTry < SETTLE_TRIES && (after.nThreads > before.nThreads || after.nDescriptors > before.nDescriptors);
             ++nTry)
        {
            realClock.Sleep(SETTLE_PAUSE_MS);
            after = MeasureResources();
        }
        if (after.nThreads > before.nThreads)
            outcome.Failures.push_back(std::to_string(after.nThreads - before.nThreads) + " thread(s) left running");
        if (after.nDescriptors > before.nDescriptors)
            outcome.Failures.push_back(std::to_string(after.nDescriptors - before.nDescriptors) +
                                       " descriptor(s) left open");
        if (after.bHeapKnown)
        {
            if (!bHeapLevelSet)
            {
                heapLevel = after;
                bHeapLevelSet = true;
            }
            else if ((i + 1) % HEAP_BATCH == 0 || i + 1 == options.ullRuns)
            {
                long long llGrowth = after.llHeapBytes - heapLevel.llHeapBytes;
                if (llGrowth > HEAP_TOLERANCE_BYTES)
                    outcome.Failures.push_back("heap in use grew by " + std::to_string(llGrowth) +
                                               " bytes since the first run (runs up to this one)");
            }
        }

        std::map<int, std::map<int, unsigned long long>>& table = tables[draw.nDialect];
        if (draw.Faults.empty())
            ++table[-1][outcome.nResult];
        for (const FAULT& fault : draw.Faults)
            ++table[fault.nKind][outcome.nResult];
        if (draw.Faults.size() == 2)
            ++ullTwoFaults;
        ullJumps += outcome.qwJumps;
        if (!bSlowestSet || outcome.qwElapsedMs > slowest.qwElapsedMs)
        {
            slowest = outcome;
            slowestDraw = draw;
            bSlowestSet = true;
        }
        for (const std::string& strKnown : outcome.Known)
        {
            ++ullKnown;
            std::printf("KNOWN %s: %s [%s]\n", strReplay.c_str(), strKnown.c_str(), DrawText(draw).c_str());
        }
        if (!outcome.Failures.empty())
        {
            ++ullFailed;
            for (const std::string& strFailure : outcome.Failures)
                std::printf("FAILED %s: %s [result %d; %s]\n", strReplay.c_str(), strFailure.c_str(), outcome.nResult,
                            DrawText(draw).c_str());
            std::fflush(stdout);
        }
    }

    double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();
    std::printf("%llu runs (seeds %llu..%llu, %llu with two faults) in %.1f s of real time: %.0f runs per minute, "
                "%llu clock jumps\n",
                options.ullRuns, options.ullSeed, options.ullSeed + options.ullRuns - 1, ullTwoFaults, dSeconds,
                dSeconds > 0 ? options.ullRuns * 60.0 / dSeconds : 0.0, ullJumps);
    PrintTable(CAMPAIGN_CURRENT, tables[CAMPAIGN_CURRENT]);
    PrintTable(CAMPAIGN_LEGACY, tables[CAMPAIGN_LEGACY]);
    if (bSlowestSet)
        std::printf("\nslowest run: %llu ms of its clock against a bound of %llu ms, result %d: %s (%s)\n",
                    static_cast<unsigned long long>(slowest.qwElapsedMs),
                    static_cast<unsigned long long>(slowest.qwBoundMs), slowest.nResult,
                    ReplayArguments(slowestDraw).c_str(), DrawText(slowestDraw).c_str());
    if (bHeapLevelSet)
        std::printf("heap in use after the first run: %lld bytes\n", heapLevel.llHeapBytes);
    std::printf("%llu run(s) ended in a known gap of the updater\n", ullKnown);
    std::printf("%llu run(s) failed a check\n", ullFailed);
    return ullFailed == 0 ? 0 : 1;
}
