// What vuqctl flash puts around a run: the counting port driver, the stoppable
// clock and the rule for Ctrl-C and termination requests, in process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/RunControl.h"
#include "common/ByteOrder.h"
#include "link/Downloader.h"
#include "testsupport/fakes/FakePortDriver.h"
#include "testsupport/fakes/ManualClock.h"

namespace
{
// Builds a frame of dwPayload + 10 bytes: the command in the first little-endian word, the total
// length in the second, the last two bytes zero and filler everywhere else. Frame(0, 30000) is
// 30010 bytes and its length word reads 30010.
std::vector<BYTE> Frame(DWORD dwCommand, DWORD dwPayload)
{
    std::vector<BYTE> frame(dwPayload + 10, 0x5A);
    WriteLE32(frame.data(), dwCommand);
    WriteLE32(frame.data() + 4, dwPayload + 10);
    frame[dwPayload + 8] = 0;
    frame[dwPayload + 9] = 0;
    return frame;
}

// Keeps every callback in the order it came, so a test can compare a whole sequence at once.
class CRecordingObserver : public IFlashObserver
{
public:
    // Running byte total and whole-frame count go into one pair; the bytes of the unfinished frame
    // go into a separate list with the same index.
    void OnSent(QWORD qwBytes, DWORD dwFrames, QWORD qwUnfinished) override
    {
        m_Sent.emplace_back(qwBytes, dwFrames);
        m_Unfinished.push_back(qwUnfinished);
    }
    // The middle argument is ignored; only the event kind and the wait length are kept.
    void OnWaitStart(int nEvent, DWORD, DWORD dwMs) override { m_Waits.emplace_back(nEvent, dwMs); }
    void OnWaitEnd(int nEvent, int nResult) override { m_Ends.emplace_back(nEvent, nResult); }
    void OnPortOpen(bool bOpened) override { m_Ports.push_back(bOpened ? "open" : "failed"); }
    void OnPortClosed() override { m_Ports.push_back("closed"); }

    std::vector<std::pair<QWORD, DWORD>> m_Sent;
    std::vector<QWORD> m_Unfinished;
    std::vector<std::pair<int, DWORD>> m_Waits;
    std::vector<std::pair<int, int>> m_Ends;
    std::vector<std::string> m_Ports;
};
}

TEST(RunControlTest, CountingDriverCutsTheStreamIntoFrames)
{
    // Frames written in pieces of every shape: whole, in the link's 12288-byte
    // pieces, a head cut in two, several frames in one write.
    std::vector<BYTE> phase1 = Frame(0, 30000);
    // 116 bytes, making the stream 30010 + 116 = 30126 bytes.
    std::vector<BYTE> closing = Frame(CLOSING_COMMAND, 106);
    std::vector<BYTE> stream = phase1;
    stream.insert(stream.end(), closing.begin(), closing.end());
    const struct
    {
        const char* pszName;
        // In "pieces of 12288" the cuts sum to 30010, exactly the phase-1 frame, so the last write
        // carries the whole closing frame. In the byte-by-byte row, 30009 stops one byte short,
        // and the first one-byte write completes the frame.
        std::vector<size_t> cuts;   // write sizes, the last one taking the rest
    } cases[] = {
        {"one write", {}},
        {"pieces of 12288", {12288, 12288, 5434}},
        {"head cut in two", {3, 12285, 12288, 5434, 5}},
        {"byte by byte at the frame border", {30009, 1, 1, 1, 1, 1}},
    };
    for (const auto& test : cases)
    {
        CFakePortDriver device;
        CRunStop stop;
        CCountingPortDriver driver(device, stop);
        CRecordingObserver observer;
        driver.SetObserver(&observer);
        PORT_HANDLE hPort = driver.Open("port");
        ASSERT_NE(hPort, INVALID_PORT) << test.pszName;
        EXPECT_EQ(driver.Phase(), RUN_PHASE_BEFORE) << test.pszName;

        size_t nDone = 0;
        std::vector<int> phases;
        for (size_t i = 0; nDone < stream.size(); ++i)
        {
            // Past the listed cuts, one write takes everything left, 116 bytes in "pieces of
            // 12288".
            size_t nLen = i < test.cuts.size() ? test.cuts[i] : stream.size() - nDone;
            DWORD dwWritten = 0;
            ASSERT_TRUE(driver.Write(hPort, stream.data() + nDone, static_cast<DWORD>(nLen), &dwWritten))
                << test.pszName;
            nDone += nLen;
            phases.push_back(driver.Phase());
            // Whole frames expected after nDone bytes: 0 below 30010, 1 from 30010 up to 30125, 2
            // at 30126. In "pieces of 12288" that gives 0, 0, 1 and then 2.
            DWORD dwWhole = nDone < phase1.size() ? 0 : (nDone < stream.size() ? 1 : 2);
            EXPECT_EQ(driver.FramesSent(), dwWhole) << test.pszName << " after " << nDone << " bytes";
        }
        EXPECT_EQ(driver.BytesSent(), stream.size()) << test.pszName;
        EXPECT_EQ(driver.FramesSent(), 2u) << test.pszName;
        // Only the write that completes the closing frame moves the phase to AFTER; every earlier
        // write, even a 3-byte piece of a header, leaves it at SENDING.
        EXPECT_EQ(phases.back(), RUN_PHASE_AFTER) << test.pszName;
        for (size_t i = 0; i + 1 < phases.size(); ++i)
            EXPECT_EQ(phases[i], RUN_PHASE_SENDING) << test.pszName << " write " << i;
        ASSERT_FALSE(observer.m_Sent.empty());
        // Byte totals must rise strictly from one report to the next, so there is no report for a
        // write that added nothing.
        for (size_t i = 1; i < observer.m_Sent.size(); ++i)
            EXPECT_GT(observer.m_Sent[i].first, observer.m_Sent[i - 1].first) << test.pszName;
        EXPECT_EQ(observer.m_Sent.back(), std::make_pair(static_cast<QWORD>(stream.size()), 2u)) << test.pszName;
        // The unfinished frame's bytes are what went out after the last whole frame.
        for (size_t i = 0; i < observer.m_Sent.size(); ++i)
        {
            QWORD qwSent = observer.m_Sent[i].first;
            // Bytes covered by the whole frames reported so far: 0, 30010 or 30126.
            QWORD qwWhole = observer.m_Sent[i].second == 0 ? 0 : (observer.m_Sent[i].second == 1 ? phase1.size()
                                                                                                   : stream.size());
            // In "head cut in two", the report after 3 bytes reads 3 sent, 0 frames, 3 unfinished;
            // the one after 30015 bytes reads 1 frame and 5 unfinished.
            EXPECT_EQ(observer.m_Unfinished[i], qwSent - qwWhole) << test.pszName << " report " << i;
        }
        // The counting driver passes every byte on, so the fake device still cuts the stream into
        // the same two frames.
        EXPECT_EQ(device.Frames().size(), 2u) << test.pszName;
        EXPECT_EQ(driver.OpenPorts(), 1) << test.pszName;
        driver.Close(hPort);
        EXPECT_EQ(driver.OpenPorts(), 0) << test.pszName;
        EXPECT_EQ(observer.m_Ports, (std::vector<std::string>{"open", "closed"})) << test.pszName;
    }
}

TEST(RunControlTest, AfterAStopNothingMoreReachesThePort)
{
    CFakePortDriver device;
    CRunStop stop;
    CCountingPortDriver driver(device, stop);
    PORT_HANDLE hPort = driver.Open("port");
    ASSERT_NE(hPort, INVALID_PORT);
    std::vector<BYTE> frame = Frame(0, 30000);
    DWORD dwWritten = 0;
    ASSERT_TRUE(driver.Write(hPort, frame.data(), 12288, &dwWritten));

    stop.Request();
    // Preset to a non-zero value, so the expectation proves a refused write sets the count to 0
    // rather than leaving it.
    dwWritten = 77;
    EXPECT_FALSE(driver.Write(hPort, frame.data() + 12288, 12288, &dwWritten));
    EXPECT_EQ(dwWritten, 0u);
    EXPECT_EQ(device.WriteSizes(), std::vector<DWORD>{12288}) << "the refused piece never went out";
    BYTE byIn = 0;
    DWORD dwRead = 5;
    EXPECT_FALSE(driver.Read(hPort, &byIn, 1, &dwRead));
    EXPECT_EQ(dwRead, 0u);
    // A reopen after the stop is refused without reaching the device, so its open count stays at
    // 1.
    EXPECT_EQ(driver.Open("port"), INVALID_PORT);
    EXPECT_EQ(device.OpenCount(), 1);
    EXPECT_EQ(driver.BytesSent(), 12288u);
    // The refused piece counts for nothing: bytes stay at 12288 and the phase stays SENDING.
    EXPECT_EQ(driver.Phase(), RUN_PHASE_SENDING);

    // The port is still closed, so the run leaves nothing open.
    driver.Close(hPort);
    // Close still reaches the device after the stop, so the handle opened before it does not stay
    // open.
    EXPECT_EQ(device.OpenHandleCount(), 0);
    EXPECT_EQ(driver.OpenPorts(), 0);
}

TEST(RunControlTest, RunClockEndsWaitsOnAStopAndMovesItsTicks)
{
    // The manual clock starts at tick 1000, and each sleep or timed-out wait on the run clock
    // moves it by the full wait: 500 gives 1500, then 300 more gives 1800.
    CManualClock inner(1000);
    CRunStop stop;
    CRunClock clock(inner, 1, stop);
    CRecordingObserver observer;
    clock.SetObserver(&observer);
    CEvent arrival(false, false);
    CEvent removal(false, false);
    CEvent other(false, false);
    // Only registered events are reported to the observer; waits on other, an unregistered event,
    // never appear in m_Waits or m_Ends.
    clock.WatchEvent(&arrival, WATCHED_EVENT_ARRIVAL);
    clock.WatchEvent(&removal, WATCHED_EVENT_REMOVAL);

    clock.Sleep(500);
    EXPECT_EQ(clock.GetTickCount(), 1500u);
    EXPECT_EQ(clock.WaitForEvent(arrival, 300), EVENT_TIMEOUT);
    EXPECT_EQ(clock.GetTickCount(), 1800u);
    arrival.Set();
    EXPECT_EQ(clock.WaitForEvent(arrival, 300), EVENT_SIGNALLED);
    EXPECT_EQ(clock.WaitForEvent(other, 100), EVENT_TIMEOUT);
    EXPECT_EQ(clock.WaitForEvent(removal, 200), EVENT_TIMEOUT);
    const std::vector<std::pair<int, DWORD>> waits = {
        {WATCHED_EVENT_ARRIVAL, 300}, {WATCHED_EVENT_ARRIVAL, 300}, {WATCHED_EVENT_REMOVAL, 200}};
    EXPECT_EQ(observer.m_Waits, waits) << "only the watched events' waits are reported";
    const std::vector<std::pair<int, int>> ends = {{WATCHED_EVENT_ARRIVAL, EVENT_TIMEOUT},
                                                   {WATCHED_EVENT_ARRIVAL, EVENT_SIGNALLED},
                                                   {WATCHED_EVENT_REMOVAL, EVENT_TIMEOUT}};
    EXPECT_EQ(observer.m_Ends, ends);

    // After the stop, time limits run out at once: a loop that sleeps until a tick
    // limit ends after one sleep of each kind.
    stop.Request();
    DWORD dwBefore = clock.GetTickCount();
    clock.Sleep(5000);
    EXPECT_EQ(clock.GetTickCount() - dwBefore, 5000u);
    EXPECT_EQ(clock.WaitForEvent(other, 60000), EVENT_TIMEOUT);
    EXPECT_EQ(clock.GetTickCount() - dwBefore, 65000u);
    arrival.Set();
    // Even a signalled arrival event reports a timeout once the run is stopped.
    EXPECT_EQ(clock.WaitForEvent(arrival, 1000), EVENT_TIMEOUT) << "a stopped run takes no arrival";
}

// A real clock: the stop comes from another thread after about 50 ms and must end a wait of ten
// minutes early.
TEST(RunControlTest, StopFromAnotherThreadEndsARealWait)
{
    CClock inner(1);
    CRunStop stop;
    CRunClock clock(inner, 1, stop);
    CEvent never(false, false);
    // The stopper sleeps on the inner clock, not the run clock, so its own wait is not cut short
    // by the stop it is about to request.
    std::thread stopper([&stop, &inner] {
        inner.Sleep(50);
        stop.Request();
    });
    DWORD dwStart = clock.GetTickCount();
    EXPECT_EQ(clock.WaitForEvent(never, 600000), EVENT_TIMEOUT);
    // At least, not exactly, because the real time that passed before the stop is counted as well.
    EXPECT_GE(clock.GetTickCount() - dwStart, 600000u) << "the rest of the wait counts as passed";
    stopper.join();
}

TEST(RunControlTest, InterruptRuleByMomentOfTheRun)
{
    constexpr int INT_ = STOP_SIGNAL_INTERRUPT;
    constexpr int TERM = STOP_SIGNAL_TERMINATE;
    struct STEP
    {
        // Added to the clock before the signal, counted from the previous step rather than from
        // the start.
        DWORD dwAdvanceMs;   // real time before the signal
        int nSignal;
        int nPhase;
        int nAction;
    };
    // The 5 s window is below 5000 ms: a second Ctrl-C 4999 ms after a warning stops, one 5000 ms
    // after only warns again and restarts the window, so a third 100 ms later stops. Outside
    // SENDING a single Ctrl-C stops, and a termination request stops in any phase. Once stopped,
    // the rule keeps answering stop and keeps the exit code of the first stop.
    const struct
    {
        const char* pszName;
        std::vector<STEP> steps;
        // 0 where every signal only drew a warning.
        int nExit;
    } cases[] = {
        {"Ctrl-C before sending", {{0, INT_, RUN_PHASE_BEFORE, STOP_ACTION_STOP}}, EXIT_INTERRUPTED},
        {"Ctrl-C after the closing frame", {{0, INT_, RUN_PHASE_AFTER, STOP_ACTION_STOP}}, EXIT_INTERRUPTED},
        {"Ctrl-C once while sending", {{0, INT_, RUN_PHASE_SENDING, STOP_ACTION_WARN}}, 0},
        {"Ctrl-C twice within 5 s",
         {{0, INT_, RUN_PHASE_SENDING, STOP_ACTION_WARN}, {4999, INT_, RUN_PHASE_SENDING, STOP_ACTION_STOP}},
         EXIT_INTERRUPTED},
        {"Ctrl-C twice, 5 s apart",
         {{0, INT_, RUN_PHASE_SENDING, STOP_ACTION_WARN}, {5000, INT_, RUN_PHASE_SENDING, STOP_ACTION_WARN},
          {100, INT_, RUN_PHASE_SENDING, STOP_ACTION_STOP}},
         EXIT_INTERRUPTED},
        {"termination while sending", {{0, TERM, RUN_PHASE_SENDING, STOP_ACTION_STOP}}, EXIT_TERMINATED},
        {"termination before sending", {{0, TERM, RUN_PHASE_BEFORE, STOP_ACTION_STOP}}, EXIT_TERMINATED},
        {"Ctrl-C warned, then termination",
         {{0, INT_, RUN_PHASE_SENDING, STOP_ACTION_WARN}, {100, TERM, RUN_PHASE_SENDING, STOP_ACTION_STOP}},
         EXIT_TERMINATED},
        {"Ctrl-C once while sending, again after the closing frame",
         {{0, INT_, RUN_PHASE_SENDING, STOP_ACTION_WARN}, {9000, INT_, RUN_PHASE_AFTER, STOP_ACTION_STOP}},
         EXIT_INTERRUPTED},
        {"a stop stays a stop", {{0, TERM, RUN_PHASE_SENDING, STOP_ACTION_STOP}, {9000, INT_, RUN_PHASE_SENDING,
                                                                                   STOP_ACTION_STOP}},
         EXIT_TERMINATED},
    };
    for (const auto& test : cases)
    {
        // The start tick puts the 32-bit wrap inside the 5 s.
        CManualClock clock(0xFFFFFFFFu - 1000);
        // The rule reads its times from this clock only, so each Advance is the whole of the time
        // that passes between signals.
        CInterruptRule rule(clock);
        for (size_t i = 0; i < test.steps.size(); ++i)
        {
            // The steps advance from tick 4294966295; in the 4999 ms row the second Ctrl-C lands
            // at tick 3998 after the wrap, and 3998 minus 4294966295 in 32-bit unsigned arithmetic
            // is 4999.
            clock.Advance(test.steps[i].dwAdvanceMs);
            EXPECT_EQ(rule.OnSignal(test.steps[i].nSignal, test.steps[i].nPhase), test.steps[i].nAction)
                << test.pszName << ", signal " << i;
        }
        // Read once all the signals are in, so it reflects the whole sequence and not only the
        // last answer.
        EXPECT_EQ(rule.ExitCode(), test.nExit) << test.pszName;
    }
}
