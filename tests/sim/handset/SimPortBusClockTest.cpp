// The in-process bus on a virtual clock: the port's read time-out, its write limit and
// the handset's own waits all run by the bus's clock, to the millisecond, and a
// transfer between the two sides takes no clock time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/LastError.h"
#include "platform/VirtualClock.h"
#include "sim/handset/SimPortBus.h"
#include "sim/handset/SimPortDriver.h"

namespace
{
// The code this system's last error holds for a portable condition (errno on Linux,
// the system error code on Windows).
DWORD CodeOf(std::errc eCondition)
{
    SetLastErrorCondition(eCondition);
    return GetLastErrorCode();
}

class SimPortBusOnAVirtualClock : public ::testing::Test
{
protected:
    SimPortBusOnAVirtualClock()
    {
        m_Clock.ThreadStarting();
        m_pEndpoint = m_Bus.OpenEndpoint();
        m_pEndpoint->Attach();
        m_hPort = m_Driver.Open(m_pEndpoint->Name().c_str());
    }
    ~SimPortBusOnAVirtualClock() override
    {
        m_Driver.Close(m_hPort);
        m_Clock.ThreadEnded();
    }

    static constexpr DWORD WRITE_LIMIT_MS = 2500;
    CVirtualClock m_Clock;
    CSimPortBus m_Bus{SIM_PORT_QUEUE_BYTES, &m_Clock};
    CSimPortDriver m_Driver{m_Bus, WRITE_LIMIT_MS};
    std::unique_ptr<IHandsetEndpoint> m_pEndpoint;
    PORT_HANDLE m_hPort = INVALID_PORT;
};
}

TEST_F(SimPortBusOnAVirtualClock, AnEmptyReadTakesExactlyItsTimeOut)
{
    ASSERT_NE(m_hPort, INVALID_PORT);
    for (DWORD dwConstant : {0u, 100u, 301u, 60000u})
    {
        PORT_TIMEOUTS set{0, 0, dwConstant};
        ASSERT_TRUE(m_Driver.SetTimeouts(m_hPort, &set));
        QWORD qwStart = m_Clock.NowMs();
        BYTE b = 0;
        DWORD dwRead = 7;
        EXPECT_TRUE(m_Driver.Read(m_hPort, &b, 1, &dwRead));
        EXPECT_EQ(dwRead, 0u);
        EXPECT_EQ(m_Clock.NowMs() - qwStart, dwConstant == 0 ? 100u : dwConstant) << dwConstant;
    }
}

TEST_F(SimPortBusOnAVirtualClock, AWriteToAHandsetThatDoesNotReadFailsAtExactlyTheWriteLimit)
{
    ASSERT_NE(m_hPort, INVALID_PORT);
    std::vector<BYTE> frame(3 * SIM_PORT_QUEUE_BYTES, 0x5A);
    DWORD dwWritten = 0;
    const DWORD dwTimedOut = CodeOf(std::errc::timed_out);
    EXPECT_FALSE(m_Driver.Write(m_hPort, frame.data(), static_cast<DWORD>(frame.size()), &dwWritten));
    EXPECT_EQ(GetLastErrorCode(), dwTimedOut);
    EXPECT_EQ(dwWritten, SIM_PORT_QUEUE_BYTES) << "the queue's worth went";
    EXPECT_EQ(m_Clock.NowMs(), WRITE_LIMIT_MS);
}

TEST_F(SimPortBusOnAVirtualClock, AHandsetReadingSlowlyKeepsTheWriteGoingAndTheLimitCountsFromTheLastProgress)
{
    // The handset takes a queue's worth every 2000 ms: each pause is shorter than the
    // limit, so the write goes through, in clock time set by the handset alone.
    ASSERT_NE(m_hPort, INVALID_PORT);
    constexpr DWORD PAUSE_MS = 2000;
    std::vector<BYTE> frame(4 * SIM_PORT_QUEUE_BYTES + 10, 0x33);
    std::vector<BYTE> received;
    std::thread handset = StartClockThread(m_Clock, [&] {
        std::vector<BYTE> buf(SIM_PORT_QUEUE_BYTES);
        while (received.size() < frame.size())
        {
            m_Clock.Sleep(PAUSE_MS);
            // One queue's worth per pause, whatever the desktop puts in meanwhile.
            size_t nRead = 0;
            if (m_pEndpoint->Receive(buf.data(), buf.size(), &nRead))
                received.insert(received.end(), buf.begin(), buf.begin() + static_cast<long>(nRead));
        }
    });
    DWORD dwWritten = 0;
    EXPECT_TRUE(m_Driver.Write(m_hPort, frame.data(), static_cast<DWORD>(frame.size()), &dwWritten));
    EXPECT_EQ(dwWritten, frame.size());
    EXPECT_EQ(m_Clock.NowMs(), 4 * PAUSE_MS) << "the last piece went in after the fourth pause";
    JoinClockThread(m_Clock, handset);
    EXPECT_EQ(received, frame);
    EXPECT_EQ(m_Clock.NowMs(), 5 * PAUSE_MS);
}

TEST_F(SimPortBusOnAVirtualClock, ARepliesWaitEndsTheMomentTheDesktopReadsThem)
{
    ASSERT_NE(m_hPort, INVALID_PORT);
    const char szReply[] = "OS program ok!\n";
    std::thread handset = StartClockThread(m_Clock, [&] {
        m_Clock.Sleep(700);
        EXPECT_TRUE(m_pEndpoint->Send(reinterpret_cast<const BYTE*>(szReply), sizeof(szReply) - 1, 1000));
        m_pEndpoint->WaitUntilSentIsRead(60000);
        EXPECT_EQ(m_Clock.NowMs(), 700u) << "read at once: no time passed";
    });
    PORT_TIMEOUTS set{0, 0, 5000};
    ASSERT_TRUE(m_Driver.SetTimeouts(m_hPort, &set));
    BYTE buf[64];
    DWORD dwRead = 0;
    EXPECT_TRUE(m_Driver.Read(m_hPort, buf, sizeof(buf), &dwRead));
    EXPECT_EQ(dwRead, sizeof(szReply) - 1);
    EXPECT_EQ(m_Clock.NowMs(), 700u) << "the read returned when the reply arrived";
    JoinClockThread(m_Clock, handset);
}
