// The handset's frame decoder: whatever pieces the bytes arrive in, it reads the
// same frames and refusals; a head with no length to trust is refused and what
// follows it is discarded until a reset; a declared length never sizes memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/ByteOrder.h"
#include "sim/handset/HandsetFrameDecoder.h"

namespace
{
constexpr DWORD MAX_FRAME = 4096;

// One result of the decoder as a test compares it.
struct EVENT
{
    int nResult;
    DWORD dwCommand;
    DWORD dwDeclaredSize;
    std::vector<BYTE> Payload;
    WORD wChecksum;
    bool bSizeOk;
    bool bChecksumOk;

    bool operator==(const EVENT&) const = default;
};

void PrintTo(const EVENT& event, std::ostream* pOut)
{
    *pOut << "{result " << event.nResult << ", command " << event.dwCommand << ", size " << event.dwDeclaredSize
          << ", payload " << event.Payload.size() << " bytes, checksum " << event.wChecksum << ", size ok "
          << event.bSizeOk << ", checksum ok " << event.bChecksumOk << "}";
}

// The checksum worked out here byte by byte, apart from the code under test.
WORD ByteSum(const std::vector<BYTE>& payload)
{
    unsigned nSum = 0;
    for (BYTE b : payload)
        nSum += b;
    return static_cast<WORD>(nSum);
}

std::vector<BYTE> Payload(size_t nLen, BYTE bFirst)
{
    std::vector<BYTE> payload(nLen);
    for (size_t i = 0; i < nLen; ++i)
        payload[i] = static_cast<BYTE>(bFirst + i * 7);
    return payload;
}

// A frame: head, payload, checksum; the length and the checksum may be set apart
// from what the payload gives them.
std::vector<BYTE> Frame(DWORD dwCommand, const std::vector<BYTE>& payload, long long llLength = -1, int nSumDelta = 0)
{
    // Sized once and filled in place (GCC 12 at -O3 warns wrongly on inserts behind a
    // vector of eight bytes).
    std::vector<BYTE> bytes(8 + payload.size() + 2);
    WriteLE32(bytes.data(), dwCommand);
    WriteLE32(bytes.data() + 4, llLength >= 0 ? static_cast<DWORD>(llLength) : static_cast<DWORD>(payload.size() + 10));
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    WriteLE16(bytes.data() + 8 + payload.size(), static_cast<WORD>(ByteSum(payload) + nSumDelta));
    return bytes;
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> bytes;
    for (const std::vector<BYTE>& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

EVENT Good(DWORD dwCommand, const std::vector<BYTE>& payload)
{
    return {HANDSET_DECODE_FRAME, dwCommand, static_cast<DWORD>(payload.size() + 10), payload, ByteSum(payload), true,
            true};
}

EVENT Refused(DWORD dwCommand, DWORD dwDeclaredSize)
{
    return {HANDSET_DECODE_BAD_LENGTH, dwCommand, dwDeclaredSize, {}, 0, false, false};
}

// Feeds each piece until the decoder took all of it; the results in order.
std::vector<EVENT> FeedPieces(CHandsetFrameDecoder& decoder, const std::vector<BYTE>& bytes,
                              const std::vector<size_t>& cuts)
{
    std::vector<EVENT> events;
    size_t nStart = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t nEnd : ends)
    {
        size_t nPos = nStart;
        // An empty piece is fed too: it must change nothing.
        do
        {
            size_t nUsed = 0;
            int nResult = decoder.Feed(bytes.data() + nPos, nEnd - nPos, &nUsed);
            EXPECT_LE(nUsed, nEnd - nPos);
            nPos += nUsed;
            if (nResult == HANDSET_DECODE_MORE)
            {
                EXPECT_EQ(nEnd, nPos) << "a MORE result leaves bytes behind";
                break;
            }
            DECODED_FRAME frame;
            decoder.TakeFrame(frame);
            events.push_back({nResult, frame.dwCommand, frame.dwDeclaredSize, frame.Payload, frame.wChecksum,
                              frame.bSizeOk, frame.bChecksumOk});
        } while (nPos < nEnd);
        nStart = nEnd;
    }
    return events;
}

struct DECODE_CASE
{
    const char* pszName;
    std::vector<BYTE> Bytes;
    std::vector<EVENT> Expected;
    QWORD qwLeftInFrame;   // FrameBytes() after the last byte
};

std::vector<DECODE_CASE> DecodeCases()
{
    const std::vector<BYTE> small = Payload(5, 1);
    const std::vector<BYTE> high(300, 0xFF);   // its sum passes 65535
    const std::vector<BYTE> largest = Payload(MAX_FRAME - 10, 3);
    const std::vector<BYTE> garbage = {0x00, 0xFF, 0x0A};
    std::vector<BYTE> truncated = Frame(7, small);
    truncated.resize(truncated.size() - 1);
    std::vector<BYTE> swapped = Frame(2, high);
    std::swap(swapped[swapped.size() - 2], swapped[swapped.size() - 1]);

    return {
        {"empty payload", Frame(57, {}), {Good(57, {})}, 0},
        {"small payload", Frame(1, small), {Good(1, small)}, 0},
        {"sum past 16 bits", Frame(2, high), {Good(2, high)}, 0},
        {"largest accepted", Frame(3, largest), {Good(3, largest)}, 0},
        {"two frames back to back", Join({Frame(1, small), Frame(57, {})}), {Good(1, small), Good(57, {})}, 0},
        {"bad checksum is still a frame",
         Join({Frame(4, small, -1, 1), Frame(5, {})}),
         {{HANDSET_DECODE_FRAME, 4, 15, small, static_cast<WORD>(ByteSum(small) + 1), true, false}, Good(5, {})},
         0},
        {"checksum sent big-endian", swapped,
         {{HANDSET_DECODE_FRAME, 2, 310, high, static_cast<WORD>((ByteSum(high) >> 8) | (ByteSum(high) << 8)), true,
           false}},
         0},
        {"length below head and checksum", Join({Frame(6, {}, 9), Frame(1, small)}), {Refused(6, 9)}, 0},
        {"length zero", Frame(6, small, 0), {Refused(6, 0)}, 0},
        {"length one past the largest", Frame(6, small, MAX_FRAME + 1), {Refused(6, MAX_FRAME + 1)}, 0},
        {"length of 4 GiB", Frame(6, small, 0xFFFFFFFFll), {Refused(6, 0xFFFFFFFF)}, 0},
        // No search for a frame start: garbage shifts the head, whose length is then
        // the frame's command and length bytes read out of place (00 FF 0A 01 | 00 00 00 0F).
        {"garbage before a frame", Join({garbage, Frame(1, small)}), {Refused(0x010AFF00, 0x0F000000)}, 0},
        // Bytes that read as a head of 12: its body takes two bytes of the next
        // frame's head for a checksum, and the rest of that head reads as a length of 0.
        {"garbage that reads as a length",
         Join({{9, 0, 0, 0, 12, 0, 0, 0, 1, 2}, Frame(1, {})}),
         {{HANDSET_DECODE_FRAME, 9, 12, {1, 2}, 1, true, false}, Refused(0x000A0000, 0)},
         0},
        {"frame cut before its last byte", truncated, {}, truncated.size()},
        {"head cut short", {1, 0, 0, 0, 20}, {}, 5},
        {"nothing", {}, {}, 0},
    };
}

TEST(HandsetFrameDecoderTest, SameResultsWhereverTheBytesAreSplit)
{
    for (const DECODE_CASE& test : DecodeCases())
    {
        SCOPED_TRACE(test.pszName);
        {
            CHandsetFrameDecoder decoder(MAX_FRAME);
            EXPECT_EQ(test.Expected, FeedPieces(decoder, test.Bytes, {}));
            EXPECT_EQ(test.qwLeftInFrame, decoder.FrameBytes());
        }
        // In two pieces, cut at every byte boundary.
        for (size_t nCut = 0; nCut <= test.Bytes.size(); ++nCut)
        {
            CHandsetFrameDecoder decoder(MAX_FRAME);
            ASSERT_EQ(test.Expected, FeedPieces(decoder, test.Bytes, {nCut})) << "cut at " << nCut;
            ASSERT_EQ(test.qwLeftInFrame, decoder.FrameBytes()) << "cut at " << nCut;
        }
        // One byte at a time.
        std::vector<size_t> cuts;
        for (size_t nCut = 1; nCut < test.Bytes.size(); ++nCut)
            cuts.push_back(nCut);
        CHandsetFrameDecoder decoder(MAX_FRAME);
        EXPECT_EQ(test.Expected, FeedPieces(decoder, test.Bytes, cuts));
        EXPECT_EQ(test.qwLeftInFrame, decoder.FrameBytes());
    }
}

TEST(HandsetFrameDecoderTest, FrameInProgressShowsWhatCame)
{
    CHandsetFrameDecoder decoder(MAX_FRAME);
    std::vector<BYTE> bytes = Frame(0x1234, Payload(20, 9));
    size_t nUsed = 0;
    EXPECT_EQ(HANDSET_DECODE_MORE, decoder.Feed(bytes.data(), 7, &nUsed));
    EXPECT_FALSE(decoder.InFrame());
    EXPECT_EQ(7u, decoder.FrameBytes());

    EXPECT_EQ(HANDSET_DECODE_MORE, decoder.Feed(bytes.data() + 7, 22, &nUsed));
    ASSERT_TRUE(decoder.InFrame());
    EXPECT_EQ(0x1234u, decoder.Command());
    EXPECT_EQ(30u, decoder.DeclaredSize());
    EXPECT_EQ(29u, decoder.FrameBytes());
    // Payload and the first checksum byte.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 8, bytes.begin() + 29), decoder.Body());

    decoder.Reset();
    EXPECT_FALSE(decoder.InFrame());
    EXPECT_EQ(0u, decoder.FrameBytes());
    std::vector<BYTE> next = Frame(2, Payload(3, 1));
    EXPECT_EQ(HANDSET_DECODE_FRAME, decoder.Feed(next.data(), next.size(), &nUsed));
    EXPECT_EQ(next.size(), nUsed);
}

TEST(HandsetFrameDecoderTest, RefusedHeadDiscardsInputUntilReset)
{
    CHandsetFrameDecoder decoder(MAX_FRAME);
    std::vector<BYTE> bytes = Join({Frame(6, {}, 5), Frame(1, Payload(4, 2))});
    size_t nUsed = 0;
    ASSERT_EQ(HANDSET_DECODE_BAD_LENGTH, decoder.Feed(bytes.data(), bytes.size(), &nUsed));
    EXPECT_EQ(8u, nUsed);   // the head only
    EXPECT_TRUE(decoder.Refused());
    EXPECT_EQ(HANDSET_DECODE_MORE, decoder.Feed(bytes.data() + 8, bytes.size() - 8, &nUsed));
    EXPECT_EQ(bytes.size() - 8, nUsed);
    EXPECT_EQ(0u, decoder.FrameBytes());

    decoder.Reset();
    EXPECT_FALSE(decoder.Refused());
    std::vector<BYTE> next = Frame(1, Payload(4, 2));
    ASSERT_EQ(HANDSET_DECODE_FRAME, decoder.Feed(next.data(), next.size(), &nUsed));
    DECODED_FRAME frame;
    decoder.TakeFrame(frame);
    EXPECT_EQ(Payload(4, 2), frame.Payload);
    EXPECT_TRUE(frame.bChecksumOk);
}

TEST(HandsetFrameDecoderTest, LargestFrameIsReadAtEachHead)
{
    CHandsetFrameDecoder decoder(100);
    std::vector<BYTE> bytes = Frame(1, Payload(150, 0));   // 160 bytes
    size_t nUsed = 0;
    EXPECT_EQ(HANDSET_DECODE_BAD_LENGTH, decoder.Feed(bytes.data(), bytes.size(), &nUsed));
    decoder.Reset();
    decoder.SetMaxFrameSize(160);
    EXPECT_EQ(HANDSET_DECODE_FRAME, decoder.Feed(bytes.data(), bytes.size(), &nUsed));
    // Lowered while a frame is in progress: that frame keeps going, the next head is refused.
    EXPECT_EQ(HANDSET_DECODE_MORE, decoder.Feed(bytes.data(), 20, &nUsed));
    decoder.SetMaxFrameSize(100);
    EXPECT_EQ(HANDSET_DECODE_FRAME, decoder.Feed(bytes.data() + 20, bytes.size() - 20, &nUsed));
    EXPECT_EQ(HANDSET_DECODE_BAD_LENGTH, decoder.Feed(bytes.data(), 8, &nUsed));
}

// A head may declare anything up to the largest frame; memory follows what arrived.
TEST(HandsetFrameDecoderTest, DeclaredLengthDoesNotSizeMemory)
{
    const DWORD dwLargest = 0xFFFFFFF0u;
    CHandsetFrameDecoder decoder(dwLargest);
    std::vector<BYTE> bytes = Frame(1, Payload(100, 0), dwLargest);
    size_t nUsed = 0;
    ASSERT_EQ(HANDSET_DECODE_MORE, decoder.Feed(bytes.data(), bytes.size(), &nUsed));
    ASSERT_TRUE(decoder.InFrame());
    EXPECT_EQ(dwLargest, decoder.DeclaredSize());
    EXPECT_EQ(bytes.size(), decoder.FrameBytes());
    EXPECT_LE(decoder.Body().capacity(), 1024u * 1024);
}
}
