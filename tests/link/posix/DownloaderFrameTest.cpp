/*
 * Checks the frame that ProcessDownload sends, and ByteCheckSum on its own. The caller's buffer
 * holds the payload plus ten spare bytes. The link rewrites it in place as a little-endian
 * command, a little-endian total size, the payload and a 16-bit wrapping byte sum, and writes it
 * out in pieces. ExpectedFrame builds that layout without the link, so each test compares against
 * it. Send wraps a test buffer in a COSUtil for ProcessDownload. Most tests use the fixture's
 * recording driver, which can inject failures; one sends through a real pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <future>
#include <random>
#include <string>
#include <vector>

#include "common/ByteOrder.h"
#include "image/OSUtil.h"
#include "link/Downloader.h"
#include "testsupport/LinkTestFixture.h"
#include "platform/posix/TtyPortDriver.h"
#include "testsupport/posix/PtyPair.h"
#include "testsupport/TraceCapture.h"

namespace
{
// The frame as the handset expects it, built independently of the link.
std::vector<BYTE> ExpectedFrame(const std::vector<BYTE>& payload, DWORD dwCommand)
{
    // The frame is ten bytes longer than the payload: 4 for the command, 4 for the size, 2 for the
    // checksum. A three-byte payload gives a 13-byte frame.
    std::vector<BYTE> frame(payload.size() + 10);
    WriteLE32(frame.data(), dwCommand);
    // The size field counts the whole frame, header and checksum included, not just the payload.
    WriteLE32(frame.data() + 4, static_cast<DWORD>(payload.size() + 10));
    std::copy(payload.begin(), payload.end(), frame.begin() + 8);
    // The sum wraps at 16 bits. 257 bytes of 0xFF give 65535 = 0xFFFF, and 258 give 65790 =
    // 0x100FE, kept as 0x00FE.
    WORD wSum = 0;
    for (BYTE b : payload)
        wSum = static_cast<WORD>(wSum + b);
    // The checksum sits right after the payload, low byte first.
    WriteLE16(frame.data() + 8 + payload.size(), wSum);
    return frame;
}

// A prepared buffer: the payload and 10 spare bytes (filled with a marker so a
// test sees whether they were touched).
std::vector<BYTE> Prepared(const std::vector<BYTE>& payload)
{
    // resize fills only the ten added bytes with 0xEE, so the payload stays as given and a touched
    // spare byte shows up.
    std::vector<BYTE> buf(payload);
    buf.resize(payload.size() + 10, 0xEE);
    return buf;
}

// The same seed always gives the same bytes, and only the low 8 bits of each draw are kept.
std::vector<BYTE> Pattern(size_t nLen, unsigned nSeed)
{
    std::mt19937 rng(nSeed);
    std::vector<BYTE> bytes(nLen);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(rng());
    return bytes;
}

class FrameFixture : public CLinkTest
{
protected:
    // ProcessDownload rewrites the caller's vector into the frame, so buf must already carry the
    // ten spare bytes and outlive the call.
    int Send(CDownloader& link, std::vector<BYTE>& buf, int portIndex, DWORD dwCommand)
    {
        COSUtil util;
        util.m_pBuf = buf.data();
        util.m_nBufLen = static_cast<DWORD>(buf.size());
        return link.ProcessDownload(&util, portIndex, dwCommand);
    }
};
}

// Sends through the production tty driver to the pseudo-terminal's slave side, and reads each
// frame back from the master side.
TEST_F(FrameFixture, CrossesAPseudoTerminalByteForByte)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CTtyPortDriver tty;
    CClock clock(1000);
    m_Context.pPortDriver = &tty;
    m_Context.pClock = &clock;
    CDownloader link(m_Context);
    link.AddUSB(pty.SlaveName().c_str());
    ASSERT_TRUE(link.OpenUSB(0));

    struct CASE
    {
        std::vector<BYTE> Payload;
        DWORD dwCommand;
        WORD wChecksum;   // 0xFFFF: not checked here
    };
    // "abc" sums to 0x126. A 12278-byte payload makes a 12288-byte frame, exactly one piece, and
    // 12279 pushes the checksum's high byte into a second piece. The last case holds bytes that
    // terminals commonly treat as control characters.
    const CASE cases[] = {
        {{}, 0, 0x0000},
        {{0x61, 0x62, 0x63}, 0, 0x0126},
        {std::vector<BYTE>(257, 0xFF), 0, 0xFFFF},
        {std::vector<BYTE>(258, 0xFF), 0, 0x00FE},
        {Pattern(12278, 1), 0, 0xFFFF},   // size 12288: one piece
        {Pattern(12279, 2), 0, 0xFFFF},   // size 12289: 12288 + 1, checksum split over both
        {Pattern(40000, 3), CLOSING_COMMAND, 0xFFFF},
        {{0x0A, 0x0D, 0x03, 0x11, 0x13, 0x04, 0x1A, 0x7F, 0xFF, 0x00}, 0, 0xFFFF},
    };
    for (const CASE& c : cases)
    {
        // Labels any failure with the payload size of the case.
        SCOPED_TRACE(c.Payload.size());
        std::vector<BYTE> buf = Prepared(c.Payload);
        std::vector<BYTE> expected = ExpectedFrame(c.Payload, c.dwCommand);
        // The master is read while the frame goes out: a pseudo-terminal holds only a few KiB.
        auto received = std::async(std::launch::async, [&] { return pty.ReadMaster(expected.size(), 5000); });
        ASSERT_EQ(Send(link, buf, 0, c.dwCommand), DOWNLOAD_OK);
        EXPECT_EQ(received.get(), expected);
        // The buffer itself must equal the frame, not only the bytes on the line.
        EXPECT_EQ(buf, expected) << "the buffer holds the frame afterwards";
        // The 257-byte case is marked unchecked, but its real sum is 0xFFFF, so it is checked by
        // size instead.
        if (c.wChecksum != 0xFFFF || c.Payload.size() == 257)
        {
            EXPECT_EQ(ReadLE16(expected.data() + expected.size() - 2), c.wChecksum);
        }
    }
    link.ClosePort(0);
}

// A 24567-byte payload makes a 24577-byte frame, two full pieces and one byte. A 36864-byte
// payload makes 36874 bytes, three full pieces and ten.
TEST_F(FrameFixture, WritesPiecesOfAtMost12288Bytes)
{
    CDownloader link(m_Context);
    link.AddUSB("/dev/fake");
    ASSERT_TRUE(link.OpenUSB(0));
    struct CASE
    {
        size_t nPayload;
        std::vector<size_t> Pieces;
    };
    const CASE cases[] = {
        {0, {10}},
        {12278, {12288}},
        {12279, {12288, 1}},
        {12288 * 2 - 9, {12288, 12288, 1}},
        {12288 * 3, {12288, 12288, 12288, 10}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.nPayload);
        // The link stays open across cases, so the recorded writes are cleared to leave only this
        // case's pieces.
        m_Driver.ClearWrites();
        std::vector<BYTE> payload = Pattern(c.nPayload, 7);
        std::vector<BYTE> buf = Prepared(payload);
        ASSERT_EQ(Send(link, buf, 0, 0), DOWNLOAD_OK);
        std::vector<size_t> sizes;
        std::vector<BYTE> joined;
        for (const auto& piece : m_Driver.WrittenPieces())
        {
            sizes.push_back(piece.size());
            joined.insert(joined.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(sizes, c.Pieces);
        // Joining the pieces must rebuild the frame, so splitting neither loses nor reorders
        // bytes.
        EXPECT_EQ(joined, ExpectedFrame(payload, 0));
    }
}

// Port indices -1, 1 and 2 are refused with one port added. Buffers under ten bytes cannot hold
// header and checksum. A COSUtil whose buffer pointer was never set is refused too.
TEST_F(FrameFixture, RefusedRequestsLeaveTheBufferUntouched)
{
    CDownloader link(m_Context);
    link.AddUSB("/dev/fake");
    ASSERT_TRUE(link.OpenUSB(0));
    std::vector<BYTE> payload = Pattern(100, 9);
    for (int portIndex : {-1, 1, 2})
    {
        std::vector<BYTE> buf = Prepared(payload);
        EXPECT_EQ(Send(link, buf, portIndex, 0), DOWNLOAD_REFUSED) << portIndex;
        // Compared with a fresh Prepared copy, so even the 0xEE spare bytes must be unchanged.
        EXPECT_EQ(buf, Prepared(payload));
    }
    for (size_t nSize : {0u, 1u, 9u})
    {
        std::vector<BYTE> buf(nSize, 0x5A);
        EXPECT_EQ(Send(link, buf, 0, 0), DOWNLOAD_REFUSED) << nSize;
        EXPECT_EQ(buf, std::vector<BYTE>(nSize, 0x5A));
    }
    COSUtil empty;
    empty.m_nBufLen = 100;
    EXPECT_EQ(link.ProcessDownload(&empty, 0, 0), DOWNLOAD_REFUSED);
    // None of the refused requests reached the driver.
    EXPECT_TRUE(m_Driver.WrittenPieces().empty());
}

TEST_F(FrameFixture, AShortWriteEndsTheSendWith18)
{
    CDownloader link(m_Context);
    link.AddUSB("/dev/fake");
    ASSERT_TRUE(link.OpenUSB(0));
    // Write call 1 is the second piece; it reports one byte fewer than the 12288 asked for.
    m_Driver.FailWriteCall(1, {true, 12287});   // one byte short
    // A 36864-byte payload makes a four-piece frame, so the failure lands in the middle of the
    // send.
    std::vector<BYTE> payload = Pattern(12288 * 3, 11);
    std::vector<BYTE> buf = Prepared(payload);
    CTraceCapture capture;
    EXPECT_EQ(Send(link, buf, 0, 0), DOWNLOAD_WRITE_FAILED);
    // The third and fourth pieces are never attempted.
    ASSERT_EQ(m_Driver.WrittenPieces().size(), 2u) << "no write after the short one";
    EXPECT_EQ(m_Driver.WrittenPieces()[1].size(), 12287u);
    // The frame is built in the buffer before any write, so it is complete even though the send
    // failed.
    EXPECT_EQ(buf, ExpectedFrame(payload, 0)) << "the buffer still becomes the frame";

    // Trace order: the checksum and size lines come before the write error.
    int nSize = capture.Find("Download Size = ");
    // Find returns a position in the captured text, or a negative value when absent; comparing
    // positions checks the order.
    int nError = capture.Find("WriteFile error, last error = ");
    ASSERT_GE(nSize, 0);
    EXPECT_GT(nError, nSize);
    // Searching from nError makes the result line count only if it follows the write error.
    EXPECT_GE(capture.Find("CDownloader :: ProcessDownload -- Result = 18 ", nError), 0);
}

TEST_F(FrameFixture, AFailedWriteOnAClosedPortGives18)
{
    // With no port opened the request still passes its checks, so the failure shows as 18 rather
    // than a refusal.
    CDownloader link(m_Context);   // never opened: hOut is invalid
    std::vector<BYTE> buf = Prepared(Pattern(50, 1));
    EXPECT_EQ(Send(link, buf, 0, 0), DOWNLOAD_WRITE_FAILED);
}

TEST_F(FrameFixture, TraceLinesOfASend)
{
    CDownloader link(m_Context);
    link.AddUSB("/dev/fake");
    ASSERT_TRUE(link.OpenUSB(0));
    std::vector<BYTE> buf = Prepared({0x61, 0x62, 0x63});
    CTraceCapture capture;
    ASSERT_EQ(Send(link, buf, 0, 0), DOWNLOAD_OK);
    // Only the link's own lines: the image container traces its own life as well.
    std::vector<std::string> lines;
    for (const std::string& strLine : capture.Lines())
        if (strLine.rfind("COSUtil", 0) != 0)
            lines.push_back(strLine);
    // Exactly five link lines: entry, checksum entry and exit, the size dump and the result.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("CDownloader :: ProcessDownload pBuf = 0x"), std::string::npos);
    EXPECT_NE(lines[0].find(", size = 3, id = 0++"), std::string::npos);
    EXPECT_EQ(lines[1], "CDownloader :: ByteCheckSum++");
    EXPECT_EQ(lines[2], "CDownloader :: ByteCheckSum--");
    // 13 is 3 + 10. 0x0 is command 0 at the front, and 0x26 is the low byte of 0x126, at offset 8
    // + 3.
    EXPECT_EQ(lines[3], "Download Size = 13\r\n*(pBuf) = 0x0\r\n*(pBuf+8+BufferSize) = 0x26\r\n");
    EXPECT_EQ(lines[4], "CDownloader :: ProcessDownload -- Result = 1 ");
}

TEST(ByteCheckSum, IsTheWrappingByteSumForEveryLengthAndAlignment)
{
    std::vector<BYTE> data = Pattern(5000, 5);
    for (size_t nOffset : {0u, 1u, 3u, 7u})
    {
        // The step grows as 1 + nLen/16: every length up to 16 is tried, then the gaps widen (at
        // 32 the step is 3), so long buffers are sampled.
        for (size_t nLen = 0; nLen + nOffset <= 2100; nLen += 1 + nLen / 16)
        {
            WORD wExpected = 0;
            for (size_t i = 0; i < nLen; ++i)
                wExpected = static_cast<WORD>(wExpected + data[nOffset + i]);
            ASSERT_EQ(CDownloader::ByteCheckSum(data.data() + nOffset, static_cast<int>(nLen)), wExpected)
                << nOffset << " " << nLen;
        }
    }
    // Long runs of 0xFF stress the lane folding.
    std::vector<BYTE> ff(1 << 20, 0xFF);
    // 2^20 × 255 is a multiple of 65536, so the expected sum is 0.
    EXPECT_EQ(CDownloader::ByteCheckSum(ff.data(), static_cast<int>(ff.size())),
              static_cast<WORD>((static_cast<QWORD>(ff.size()) * 255) & 0xFFFF));
    EXPECT_EQ(CDownloader::ByteCheckSum(ff.data(), 257), 0xFFFF);
    EXPECT_EQ(CDownloader::ByteCheckSum(ff.data(), 258), 0x00FE);
    EXPECT_EQ(CDownloader::ByteCheckSum(ff.data(), 0), 0);
    // A negative length gives 0, the same as an empty buffer.
    EXPECT_EQ(CDownloader::ByteCheckSum(ff.data(), -5), 0);
}
