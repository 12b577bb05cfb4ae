// Fuzzes the virtual handset's frame decoder with what a desktop could send. The
// first byte picks the largest frame the handset accepts and whether a refused head
// is followed by a reset (the handset resets once its link is quiet); the second
// seeds the sizes of the pieces the rest is fed in. Every result is compared with a
// plain reading of the whole input at once, and the decoder's memory must follow
// the bytes that arrived, never a declared length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/ByteOrder.h"
#include "sim/handset/HandsetFrameDecoder.h"

namespace
{
constexpr DWORD MAX_FRAMES[] = {10, 64, 4096, 1024 * 1024, 0xFFFFFFFFu};
constexpr BYTE MODE_RESET_AFTER_REFUSAL = 0x08;
constexpr size_t BODY_SLACK = 64 * 1024;

struct RESULT
{
    int nResult;
    DWORD dwCommand;
    DWORD dwDeclaredSize;
    size_t nPayloadOffset;   // where the payload starts in the input
    WORD wChecksum;
    bool bChecksumOk;
};

void Check(bool bOk)
{
    if (!bOk)
        std::abort();
}

// The frames and refusals of the whole input, read in one go.
std::vector<RESULT> ReadWhole(const uint8_t* pData, size_t nSize, DWORD dwMaxFrame, bool bReset)
{
    std::vector<RESULT> results;
    size_t nPos = 0;
    while (nSize - nPos >= 8)
    {
        DWORD dwCommand = ReadLE32(pData + nPos);
        DWORD dwLen = ReadLE32(pData + nPos + 4);
        if (dwLen < 10 || dwLen > dwMaxFrame)
        {
            results.push_back({HANDSET_DECODE_BAD_LENGTH, dwCommand, dwLen, 0, 0, false});
            if (!bReset)
                break;
            nPos += 8;
            continue;
        }
        if (nSize - nPos < dwLen)
            break;
        unsigned nSum = 0;
        for (size_t i = nPos + 8; i < nPos + dwLen - 2; ++i)
            nSum += pData[i];
        WORD wChecksum = ReadLE16(pData + nPos + dwLen - 2);
        results.push_back({HANDSET_DECODE_FRAME, dwCommand, dwLen, nPos + 8, wChecksum, static_cast<WORD>(nSum) == wChecksum});
        nPos += dwLen;
    }
    return results;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    const BYTE bMode = pData[0];
    const DWORD dwMaxFrame = MAX_FRAMES[(bMode & 0x07) % (sizeof(MAX_FRAMES) / sizeof(MAX_FRAMES[0]))];
    const bool bReset = (bMode & MODE_RESET_AFTER_REFUSAL) != 0;
    unsigned nPieceSeed = pData[1];
    pData += 2;
    nSize -= 2;

    const std::vector<RESULT> expected = ReadWhole(pData, nSize, dwMaxFrame, bReset);
    CHandsetFrameDecoder decoder(dwMaxFrame);
    size_t nResults = 0;
    size_t nPos = 0;
    while (nPos < nSize)
    {
        // Pieces of 1 to 64 bytes, or the whole rest, in a pattern the seed gives.
        nPieceSeed = nPieceSeed * 1103515245u + 12345u;
        size_t nPiece = (nPieceSeed >> 16) % 8 == 0 ? nSize - nPos : 1 + (nPieceSeed >> 8) % 64;
        size_t nEnd = nPos + (nPiece < nSize - nPos ? nPiece : nSize - nPos);
        while (nPos < nEnd)
        {
            size_t nUsed = 0;
            int nResult = decoder.Feed(pData + nPos, nEnd - nPos, &nUsed);
            Check(nUsed <= nEnd - nPos);
            nPos += nUsed;
            // Memory follows what came, never the declared length.
            Check(decoder.Body().capacity() <= 2 * decoder.Body().size() + BODY_SLACK);
            if (decoder.InFrame())
                Check(decoder.FrameBytes() == 8 + decoder.Body().size() && decoder.FrameBytes() < decoder.DeclaredSize());
            if (nResult == HANDSET_DECODE_MORE)
            {
                Check(nPos == nEnd);
                break;
            }
            DECODED_FRAME frame;
            decoder.TakeFrame(frame);
            Check(nResults < expected.size());
            const RESULT& want = expected[nResults++];
            Check(nResult == want.nResult && frame.dwCommand == want.dwCommand &&
                  frame.dwDeclaredSize == want.dwDeclaredSize);
            if (nResult == HANDSET_DECODE_BAD_LENGTH)
            {
                Check(!frame.bSizeOk && frame.Payload.empty() && decoder.Refused());
                if (bReset)
                    decoder.Reset();
                continue;
            }
            Check(frame.bSizeOk && frame.Payload.size() == frame.dwDeclaredSize - 10u);
            Check(frame.wChecksum == want.wChecksum && frame.bChecksumOk == want.bChecksumOk);
            for (size_t i = 0; i < frame.Payload.size(); ++i)
                Check(frame.Payload[i] == pData[want.nPayloadOffset + i]);
        }
    }
    Check(nResults == expected.size());
    return 0;
}
