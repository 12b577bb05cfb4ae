// vuqctl prepare --frame and vuqctl flash, run as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/CliRunner.h"
#include "common/ByteOrder.h"
#include "link/Downloader.h"
#include "sim/handset/posix/PtyHandsetTransport.h"
#include "sim/handset/VirtualHandset.h"
#include "testsupport/ImageBuilder.h"

namespace
{
// Has no members of its own; the tests use the folder, Run and ReadAll that CCliTest provides.
class FlashTest : public CCliTest
{
};

// Keeps a fixed name pointing at the virtual handset's current pseudo-terminal, as
// a stable device name under /dev/serial/by-id points at the current node.
class CStableName : public IDeviceEvents
{
public:
    // m_strLink is the fixed path that vuqctl is given as --port.
    explicit CStableName(std::string strLink) : m_strLink(std::move(strLink)) {}
    // unlink comes first because symlink fails when the name already exists, as it does when the
    // handset comes back on a new node. The unlink result is ignored, since the name may be
    // absent.
    void OnDeviceArrival(const char* pszName) override
    {
        ::unlink(m_strLink.c_str());
        EXPECT_EQ(::symlink(pszName, m_strLink.c_str()), 0);
    }
    // After removal the name is gone, so anything watching it finds nothing until the next
    // arrival.
    void OnDeviceRemoval(const char*) override { ::unlink(m_strLink.c_str()); }

private:
    std::string m_strLink;
};
}

// Checks prepare --frame byte for byte. The frame is a little-endian 32-bit command, a
// little-endian 32-bit total length, the prepared payload, and a little-endian 16-bit checksum, so
// it is 10 bytes longer than the payload.
TEST_F(FlashTest, PrepareFrameWritesTheDownloadFrame)
{
    CImageBuilder image;
    std::string strImage = m_Dir.File("image.dat");
    ASSERT_TRUE(image.WriteTo(strImage));
    const struct
    {
        const char* pszArgs;
        DWORD dwFlag;
        // dwCommand is the frame's first word, as given by --frame; dwFlag is the value --flag
        // gives and that PreparedImage is built with.
        DWORD dwCommand;
    } cases[] = {
        {"--flag 0 --os-type 0 --frame 57", 0, 57},
        {"--flag 0x6 --os-type 0 --frame 0", 0x6, 0},
    };
    for (const auto& test : cases)
    {
        std::string strOut = m_Dir.File("frame.bin");
        CLI_RUN result = Run(std::string("prepare ") + test.pszArgs + " " + strImage + " " + strOut);
        ASSERT_EQ(result.nExit, 0) << test.pszArgs << ": " << result.strErr;

        // The expected payload comes from the image builder with the same flag, without going
        // through vuqctl.
        std::vector<BYTE> payload = image.PreparedImage(test.dwFlag, 0);
        std::string strFrame = ReadAll(strOut);
        // For example, a 1000-byte payload gives a 1010-byte frame: 8 header bytes plus 2 checksum
        // bytes.
        ASSERT_EQ(strFrame.size(), payload.size() + 10) << test.pszArgs;
        const BYTE* pFrame = reinterpret_cast<const BYTE*>(strFrame.data());
        EXPECT_EQ(ReadLE32(pFrame), test.dwCommand);
        // The length field counts the whole frame, header and checksum included.
        EXPECT_EQ(ReadLE32(pFrame + 4), payload.size() + 10);
        EXPECT_EQ(std::vector<BYTE>(pFrame + 8, pFrame + 8 + payload.size()), payload);
        // The checksum covers the payload only, not the header.
        EXPECT_EQ(ReadLE16(pFrame + 8 + payload.size()),
                  CDownloader::ByteCheckSum(payload.data(), static_cast<int>(payload.size())));
    }
}

// Flashes the virtual handset in every dialect and transport. Each run must succeed without any
// bad frame and must leave the image file unchanged.
TEST_F(FlashTest, SimulatedHandsetIsFlashedAndTheImageStaysInPlace)
{
    CImageBuilder image;
    // The space in the name checks that vuqctl gets the path as one argument; the command line
    // below wraps it in single quotes.
    std::string strImage = m_Dir.File("my firmware.bin");
    ASSERT_TRUE(image.WriteTo(strImage));
    // Kept so that each run can be shown to have left the image's bytes unchanged.
    std::string strBefore = ReadAll(strImage);

    // Each dialect on each of the handset's transports; the trace tells where the
    // handset appeared.
    const struct
    {
        const char* pszMode;
        const char* pszArrival;
    } modes[] = {
        {"", "arrives as /dev/pts/"},
        {"--legacy ", "arrives as /dev/pts/"},
        {"--sim-transport pty ", "arrives as /dev/pts/"},
        {"--sim-transport in-process ", "arrives as sim:handset-1"},
        {"--sim-transport in-process --legacy ", "arrives as sim:handset-1"},
    };
    for (const auto& mode : modes)
    {
        const char* pszMode = mode.pszMode;
        CLI_RUN result = Run(std::string("-v flash --simulate --time-scale 100 ") + pszMode + "'" + strImage + "'");
        EXPECT_NE(result.strErr.find(mode.pszArrival), std::string::npos) << pszMode;
        EXPECT_EQ(result.nExit, 0) << pszMode << result.strErr;
        EXPECT_NE(result.strOut.find("flashed"), std::string::npos) << pszMode;
        EXPECT_NE(result.strOut.find("operating system"), std::string::npos) << pszMode;
        EXPECT_NE(result.strOut.find("closing frame"), std::string::npos) << pszMode;
        EXPECT_EQ(result.strOut.find("BAD"), std::string::npos) << pszMode;
        EXPECT_EQ(result.strOut.find("bad frame"), std::string::npos) << pszMode;
        EXPECT_EQ(ReadAll(strImage), strBefore) << "IMAGE is only read";
        EXPECT_FALSE(std::filesystem::exists(m_Dir.File("TempFileToDown"))) << "no staging file next to IMAGE";
    }
}

// Each refused run exits with its own status and names the reason on stderr. The statuses are 11
// for the image, 16 or 3 for the port depending on the dialect, and 2 for the command line.
TEST_F(FlashTest, FailuresEndWithTheRunResult)
{
    CImageBuilder badTag;
    badTag.SetTag("XXXX");
    std::string strBad = m_Dir.File("bad.dat");
    ASSERT_TRUE(badTag.WriteTo(strBad));
    CImageBuilder good;
    std::string strGood = m_Dir.File("good.dat");
    ASSERT_TRUE(good.WriteTo(strGood));

    const struct
    {
        std::string strArgs;
        int nExit;
        // Searched for in stderr. The empty string matches any stderr, so the case that uses it
        // checks only the exit status.
        const char* pszErr;
    } cases[] = {
        {"flash --simulate --time-scale 100 " + strBad, 11, "bad.dat"},
        {"flash --simulate --time-scale 100 " + m_Dir.File("missing.dat"), 11, "missing.dat"},
        {"flash --port " + m_Dir.File("no-such-port") + " --time-scale 1000 " + strGood, 16,
         "no download port appeared"},
        {"flash --legacy --port " + m_Dir.File("no-such-port") + " --time-scale 1000 " + strGood, 3,
         "no download port appeared"},
        {"flash -v --simulate --time-scale 100 " + strBad, 11, "COSUtil::Parse ++"},
        // A regular file or a folder given as the port is refused: a download would
        // overwrite the file.
        {"flash --port " + strBad + " --time-scale 1000 " + strGood, 16, "is a regular file, not a device"},
        {"flash --legacy --port " + m_Dir.Path() + " --time-scale 1000 " + strGood, 3, "is a folder, not a device"},
        {"flash " + strGood, 2, "--port"},
        {"flash --simulate --port /dev/null " + strGood, 2, ""},
        // Where the virtual handset lives is a choice of --simulate only, among the two there are.
        {"flash --sim-transport in-process --port /dev/null " + strGood, 2, "--simulate"},
        {"flash --simulate --sim-transport usb " + strGood, 2, "--sim-transport"},
    };
    for (const auto& test : cases)
    {
        CLI_RUN result = Run(test.strArgs);
        EXPECT_EQ(result.nExit, test.nExit) << test.strArgs << "\n" << result.strErr;
        EXPECT_NE(result.strErr.find(test.pszErr), std::string::npos) << test.strArgs << "\n" << result.strErr;
    }
}

// Flashes a handset living in this process through a stable name. The four frames must arrive in
// order, the OS frame must carry the image's OS part, and phases 1 and 2 must reach different
// nodes.
TEST_F(FlashTest, PortIsWatchedUnderItsStableName)
{
    // The handset is on a pseudo-terminal behind a stable name; after phase 1 it
    // leaves and comes back on another node, and the name follows it.
    CClock clock(100);
    CPtyHandsetTransport pty;
    CVirtualHandset handset(clock, pty);
    std::string strPort = m_Dir.File("ttyVUQ");
    CStableName stableName(strPort);
    // The sink is set before downloader mode is entered, so the very first arrival already creates
    // the link.
    handset.SetEventSink(&stableName);
    ASSERT_TRUE(handset.EnterDownloaderMode());

    CImageBuilder image;
    std::string strImage = m_Dir.File("image.dat");
    ASSERT_TRUE(image.WriteTo(strImage));
    CLI_RUN result = Run("flash --port " + strPort + " --time-scale 100 " + strImage);
    // Clearing the sink before Shutdown keeps any later device event away from stableName.
    handset.SetEventSink(nullptr);
    handset.Shutdown();

    EXPECT_EQ(result.nExit, 0) << result.strErr;
    std::vector<HANDSET_FRAME> frames = handset.Frames();
    // Exactly four frames, in the order phase 1, reserve, OS, closing.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].nKind, HANDSET_FRAME_PHASE1);
    EXPECT_EQ(frames[1].nKind, HANDSET_FRAME_RESERVE);
    EXPECT_EQ(frames[2].nKind, HANDSET_FRAME_OS);
    EXPECT_EQ(frames[2].Payload, image.PartBytes(PART_OS));
    EXPECT_EQ(frames[3].nKind, HANDSET_FRAME_CLOSING);
    // Each frame records the node it came in on. Phase 1 and the reserve frame arriving on
    // different nodes shows that the stable name followed the handset.
    EXPECT_NE(frames[0].strDevice, frames[1].strDevice) << "phase 2 went to the handset's new node";
}
