// Ctrl-C and SIGTERM sent to vuqctl flash at each moment of a run: before
// anything is sent, while frames go out (once and twice), and what is left behind
// (the private temporary folder, the port).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/Downloader.h"
#include "platform/posix/TtyPortDriver.h"
#include "sim/handset/posix/PtyHandsetTransport.h"
#include "sim/handset/VirtualHandset.h"
#include "testsupport/CliRunner.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/posix/ChildProcess.h"

namespace
{
constexpr DWORD RUN_LIMIT_MS = 120000;

class FlashStopTest : public CCliTest
{
protected:
    void SetUp() override
    {
        m_strTemp = m_Dir.File("tmp");
        ASSERT_TRUE(std::filesystem::create_directory(m_strTemp));
        CImageBuilder image;
        m_strImage = m_Dir.File("image.dat");
        ASSERT_TRUE(image.WriteTo(m_strImage));
    }

    bool TempIsEmpty() { return std::filesystem::is_empty(m_strTemp); }

    std::string m_strTemp;
    std::string m_strImage;
};

bool HasSentBytes(const std::string& strOut, const std::string&)
{
    return strOut.find("\"kind\":\"progress\"") != std::string::npos;
}

// The JSON objects of the output, by kind.
std::vector<nlohmann::json> ObjectsOfKind(const std::string& strOut, const std::string& strKind)
{
    std::vector<nlohmann::json> objects;
    std::istringstream lines(strOut);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        nlohmann::json object = nlohmann::json::parse(strLine, nullptr, false);
        EXPECT_TRUE(object.is_object()) << strLine;
        if (object.is_object() && object["kind"] == strKind)
            objects.push_back(object);
    }
    return objects;
}

// A stop never cuts a piece: what went out of the frame that was cut short is a
// whole number of the link's pieces, and the handset took whole frames only.
void ExpectWholePieces(const nlohmann::json& result, const nlohmann::json& handset, const std::string& strContext)
{
    for (const nlohmann::json& frame : handset["frames"])
        EXPECT_TRUE(frame["checksum_ok"].get<bool>()) << strContext << ": " << frame.dump();
    QWORD qwUnfinished = result["unfinished_frame_bytes"];
    EXPECT_EQ(qwUnfinished % DOWNLOAD_PIECE_SIZE, 0u) << strContext << ": " << qwUnfinished << " bytes of a frame";
    EXPECT_LE(handset["frames"].size(), result["frames_sent"].get<size_t>()) << strContext;
}
}

TEST_F(FlashStopTest, BeforeAnythingIsSentOneSignalStopsAtOnce)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds an asynchronous signal back until the thread it landed on
    // leaves its blocking call: a vuqctl waiting the whole minute for a port sees the
    // signal only at the end of the wait, which is not how the program behaves.
    GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
    const struct
    {
        std::vector<std::string> args;
        int nSignal;
        int nExit;
    } cases[] = {
        {{"flash", "--port", "NOPORT", m_strImage}, SIGINT, 130},
        {{"flash", "--port", "NOPORT", m_strImage}, SIGTERM, 143},
        {{"flash", "--legacy", "--port", "NOPORT", m_strImage}, SIGINT, 130},
        {{"flash", "--legacy", "--port", "NOPORT", m_strImage}, SIGTERM, 143},
    };
    for (const auto& test : cases)
    {
        std::vector<std::string> args = test.args;
        for (std::string& strArg : args)
            if (strArg == "NOPORT")
                strArg = m_Dir.File("ttyNone");
        std::string strContext = args[1] + " signal " + std::to_string(test.nSignal);
        CChildProcess vuqctl;
        // At the real time scale the port wait would take 60 s.
        ASSERT_TRUE(vuqctl.Start(VUQCTL_PATH, args, {"TMPDIR=" + m_strTemp}));
        ASSERT_TRUE(vuqctl.WaitFor(
            [](const std::string& strOut, const std::string&) {
                return strOut.find("waiting for the handset's download port") != std::string::npos;
            },
            RUN_LIMIT_MS))
            << strContext << vuqctl.Out() << vuqctl.Err();
        ASSERT_TRUE(vuqctl.Signal(test.nSignal));
        EXPECT_EQ(vuqctl.Wait(RUN_LIMIT_MS), test.nExit) << strContext << vuqctl.Err();
        EXPECT_NE(vuqctl.Err().find("nothing was sent: the handset is unchanged"), std::string::npos)
            << strContext << vuqctl.Err();
        EXPECT_EQ(vuqctl.Err().find("Ctrl-C: stopping now can leave"), std::string::npos) << strContext;
        EXPECT_EQ(vuqctl.Err().find("No USB connect"), std::string::npos) << "no message box after the stop";
        EXPECT_TRUE(TempIsEmpty()) << strContext << ": the private folder is gone";
    }
}

TEST_F(FlashStopTest, WhileSendingCtrlCWarnsOnceAndStopsOnTheSecond)
{
    const struct
    {
        const char* pszName;
        std::vector<std::string> mode;
        std::vector<int> signals;
        int nExit;
        const char* pszLast;   // the last line's words
    } cases[] = {
        {"Ctrl-C once", {}, {SIGINT}, 0, "flashed"},
        {"Ctrl-C once, legacy", {"--legacy"}, {SIGINT}, 0, "flashed"},
        {"Ctrl-C twice", {}, {SIGINT, SIGINT}, 130, "it may not start until it is flashed again"},
        {"Ctrl-C twice, legacy", {"--legacy"}, {SIGINT, SIGINT}, 130, "it may not start until it is flashed again"},
        {"SIGTERM", {}, {SIGTERM}, 143, "it may not start until it is flashed again"},
        {"SIGTERM, legacy", {"--legacy"}, {SIGTERM}, 143, "it may not start until it is flashed again"},
        {"SIGTERM, in process", {"--sim-transport", "in-process"}, {SIGTERM}, 143,
         "it may not start until it is flashed again"},
    };
    for (const auto& test : cases)
    {
        std::vector<std::string> args = {"flash", "--json", "--simulate", "--time-scale", "5"};
        args.insert(args.end(), test.mode.begin(), test.mode.end());
        args.push_back(m_strImage);
        CChildProcess vuqctl;
        ASSERT_TRUE(vuqctl.Start(VUQCTL_PATH, args, {"TMPDIR=" + m_strTemp}));
        // The first frame has gone out; the run has phase 2 and its pauses ahead.
        ASSERT_TRUE(vuqctl.WaitFor(HasSentBytes, RUN_LIMIT_MS)) << test.pszName << vuqctl.Out() << vuqctl.Err();
        for (int nSignal : test.signals)
        {
            ASSERT_TRUE(vuqctl.Signal(nSignal));
            // Each signal is handled (a "signal" object) before the next is sent.
            size_t nSeen = ObjectsOfKind(vuqctl.Out(), "signal").size();
            ASSERT_TRUE(vuqctl.WaitFor(
                [nSeen](const std::string& strOut, const std::string&) {
                    return ObjectsOfKind(strOut, "signal").size() > nSeen;
                },
                RUN_LIMIT_MS))
                << test.pszName;
        }
        int nExit = vuqctl.Wait(RUN_LIMIT_MS);
        EXPECT_EQ(nExit, test.nExit) << test.pszName << vuqctl.Err();
        const std::string& strErr = vuqctl.Err();
        if (test.signals[0] == SIGINT)
        {
            EXPECT_NE(strErr.find("Ctrl-C: stopping now can leave the handset unusable"), std::string::npos)
                << test.pszName << strErr;
        }
        EXPECT_NE(strErr.find(test.pszLast), std::string::npos) << test.pszName << strErr;

        std::vector<nlohmann::json> signals = ObjectsOfKind(vuqctl.Out(), "signal");
        ASSERT_EQ(signals.size(), test.signals.size()) << test.pszName;
        EXPECT_EQ(signals.back()["action"], test.nExit == 0 ? "warned" : "stopping") << test.pszName;
        std::vector<nlohmann::json> results = ObjectsOfKind(vuqctl.Out(), "result");
        std::vector<nlohmann::json> handsets = ObjectsOfKind(vuqctl.Out(), "handset");
        ASSERT_EQ(results.size(), 1u) << test.pszName;
        ASSERT_EQ(handsets.size(), 1u) << test.pszName;
        EXPECT_EQ(results[0]["exit"], test.nExit) << test.pszName;
        EXPECT_EQ(results[0]["stopped"], test.nExit != 0) << test.pszName;
        ExpectWholePieces(results[0], handsets[0], test.pszName);
        if (test.nExit != 0)
        {
            EXPECT_EQ(results[0]["signal"], test.signals.back() == SIGINT ? "interrupt" : "terminate");
            EXPECT_LT(results[0]["bytes_sent"].get<QWORD>(), 300000u) << "the closing frame did not go out";
        }
        EXPECT_TRUE(TempIsEmpty()) << test.pszName << ": the private folder is gone";
    }
}

TEST_F(FlashStopTest, AStoppedRunLeavesThePortFree)
{
    // The handset in this process on a pseudo-terminal behind a name vuqctl watches.
    CClock clock(5);
    CPtyHandsetTransport pty;
    CVirtualHandset handset(clock, pty);
    std::string strPort = m_Dir.File("ttyVUQ");
    struct CLink : IDeviceEvents
    {
        explicit CLink(std::string strLink) : m_strLink(std::move(strLink)) {}
        void OnDeviceArrival(const char* pszName) override
        {
            ::unlink(m_strLink.c_str());
            EXPECT_EQ(::symlink(pszName, m_strLink.c_str()), 0);
        }
        void OnDeviceRemoval(const char*) override { ::unlink(m_strLink.c_str()); }
        std::string m_strLink;
    } link(strPort);
    handset.SetEventSink(&link);
    ASSERT_TRUE(handset.EnterDownloaderMode());

    CChildProcess vuqctl;
    ASSERT_TRUE(vuqctl.Start(VUQCTL_PATH, {"flash", "--json", "--port", strPort, "--time-scale", "5", m_strImage},
                             {"TMPDIR=" + m_strTemp}));
    ASSERT_TRUE(vuqctl.WaitFor(HasSentBytes, RUN_LIMIT_MS)) << vuqctl.Out() << vuqctl.Err();
    ASSERT_TRUE(vuqctl.Signal(SIGTERM));
    EXPECT_EQ(vuqctl.Wait(RUN_LIMIT_MS), 143) << vuqctl.Err();

    // Whichever node the handset is on now can be opened exclusively again.
    std::string strNode = handset.DeviceName();
    handset.SetEventSink(nullptr);
    if (!strNode.empty())
    {
        CTtyPortDriver driver;
        PORT_HANDLE hPort = driver.Open(strNode.c_str());
        EXPECT_NE(hPort, INVALID_PORT) << strNode << " is still held";
        if (hPort != INVALID_PORT)
            driver.Close(hPort);
    }
    handset.Shutdown();
    for (const HANDSET_FRAME& frame : handset.Frames())
        EXPECT_TRUE(frame.bChecksumOk) << "only whole frames were taken";
    EXPECT_LT(handset.FrameCount(), 4u) << "the run did not reach its closing frame";
    EXPECT_TRUE(TempIsEmpty());
}
