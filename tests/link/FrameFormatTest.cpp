#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "link/FrameFormat.h"

namespace
{
// The reference: one byte at a time.
QWORD ByteLoopSum(const BYTE* pBuf, size_t nLen)
{
    QWORD qwSum = 0;
    for (size_t i = 0; i < nLen; ++i)
        qwSum += pBuf[i];
    return qwSum;
}

std::vector<BYTE> RandomBytes(size_t nLen, unsigned nSeed)
{
    std::vector<BYTE> bytes(nLen);
    std::mt19937 rng(nSeed);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(rng());
    return bytes;
}

// Every length from 0 to 300 at every offset within a word: the block loops, their
// remainders and every misalignment, for the sum this build uses and the portable one.
TEST(FrameFormatSum, MatchesTheByteLoopForEveryShortLengthAndOffset)
{
    std::vector<BYTE> random = RandomBytes(320, 7);
    std::vector<BYTE> ff(320, 0xFF);
    for (const std::vector<BYTE>* pBytes : {&random, &ff})
    {
        for (size_t nOffset = 0; nOffset < 8; ++nOffset)
        {
            for (size_t nLen = 0; nLen + nOffset <= 310 && nLen <= 300; ++nLen)
            {
                const BYTE* pStart = pBytes->data() + nOffset;
                QWORD qwExpected = ByteLoopSum(pStart, nLen);
                ASSERT_EQ(SumFrameBytes(pStart, nLen), qwExpected) << "offset " << nOffset << ", length " << nLen;
                ASSERT_EQ(SumFrameBytesPortable(pStart, nLen), qwExpected)
                    << "offset " << nOffset << ", length " << nLen;
                ASSERT_EQ(FrameChecksum(pStart, nLen), static_cast<WORD>(qwExpected))
                    << "offset " << nOffset << ", length " << nLen;
            }
        }
    }
}

// Long buffers, odd offsets and lengths around the block and piece sizes; all-0xFF
// bytes give every block its largest sum, and the longest one's exact total needs
// more than 32 bits.
TEST(FrameFormatSum, MatchesTheByteLoopForLongBuffers)
{
    struct CASE
    {
        size_t nOffset;
        size_t nLen;
        bool bAllFF;
    };
    const CASE cases[] = {
        {0, 256, true},
        {1, 257, true},
        {3, 12287, false},
        {5, DOWNLOAD_PIECE_SIZE, true},
        {0, 65536 * 3 + 17, false},
        {7, (1u << 20) + 255, false},
        {1, (1u << 20) + 255, true},
        {3, (17u << 20) + 3, true},   // 17 MiB of 0xFF sum to more than 2^32
    };
    for (const CASE& c : cases)
    {
        std::vector<BYTE> bytes = c.bAllFF ? std::vector<BYTE>(c.nOffset + c.nLen, 0xFF)
                                           : RandomBytes(c.nOffset + c.nLen, static_cast<unsigned>(c.nLen));
        const BYTE* pStart = bytes.data() + c.nOffset;
        QWORD qwExpected = ByteLoopSum(pStart, c.nLen);
        EXPECT_EQ(SumFrameBytes(pStart, c.nLen), qwExpected)
            << "offset " << c.nOffset << ", length " << c.nLen << (c.bAllFF ? ", all 0xFF" : "");
        EXPECT_EQ(SumFrameBytesPortable(pStart, c.nLen), qwExpected)
            << "portable, offset " << c.nOffset << ", length " << c.nLen << (c.bAllFF ? ", all 0xFF" : "");
        EXPECT_EQ(FrameChecksum(pStart, c.nLen), static_cast<WORD>(qwExpected))
            << "offset " << c.nOffset << ", length " << c.nLen;
        if (c.bAllFF)
        {
            EXPECT_EQ(qwExpected, static_cast<QWORD>(c.nLen) * 0xFF);
        }
    }
}

// A checksum continued piece by piece over any cut equals the checksum of the whole.
TEST(FrameFormatSum, ContinuedChecksumEqualsTheWhole)
{
    std::vector<BYTE> bytes = RandomBytes(70000, 11);
    WORD wWhole = FrameChecksum(bytes.data(), bytes.size());
    EXPECT_EQ(wWhole, static_cast<WORD>(ByteLoopSum(bytes.data(), bytes.size())));
    for (size_t nPiece : {size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{4093}, size_t{DOWNLOAD_PIECE_SIZE}})
    {
        WORD wSum = 0;
        for (size_t nPos = 0; nPos < bytes.size(); nPos += nPiece)
            wSum = FrameChecksum(bytes.data() + nPos, nPiece < bytes.size() - nPos ? nPiece : bytes.size() - nPos, wSum);
        EXPECT_EQ(wSum, wWhole) << "pieces of " << nPiece;
    }
    EXPECT_EQ(FrameChecksum(bytes.data(), 0, 0x1234), 0x1234);
}
}
