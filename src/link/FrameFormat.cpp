#include "link/FrameFormat.h"

#include "common/ByteOrder.h"

void WriteFrameHead(BYTE* pHead, DWORD dwCommand, DWORD dwFrameLen)
{
    WriteLE32(pHead, dwCommand);
    WriteLE32(pHead + 4, dwFrameLen);
}

// The bytes are added in blocks of 256 into a 16-bit sum: a block adds at most
// 256 * 255 = 65280, so the block sum never wraps and is exact. The inner loop has
// a fixed length and a plain byte-wide body, which the compiler turns into vector
// adds of 16-bit lanes on any target that has them (SSE2 on x86-64) and leaves as
// a plain loop on one that does not, so no instruction beyond the target's
// baseline is needed.
QWORD SumFrameBytes(const BYTE* pBuf, size_t nLen)
{
    constexpr size_t BLOCK_BYTES = 256;
    QWORD qwTotal = 0;
    while (nLen >= BLOCK_BYTES)
    {
        WORD wBlock = 0;
        for (size_t i = 0; i < BLOCK_BYTES; ++i)
            wBlock = static_cast<WORD>(wBlock + pBuf[i]);
        qwTotal += wBlock;
        pBuf += BLOCK_BYTES;
        nLen -= BLOCK_BYTES;
    }
    for (size_t i = 0; i < nLen; ++i)
        qwTotal += pBuf[i];
    return qwTotal;
}

WORD FrameChecksum(const BYTE* pBuf, size_t nLen, WORD wStart)
{
    return static_cast<WORD>(wStart + SumFrameBytes(pBuf, nLen));
}

bool WriteFramePiece(ITransport& transport, const BYTE* pPiece, DWORD dwLen, DWORD* pdwWritten)
{
    *pdwWritten = 0;
    return transport.Write(pPiece, dwLen, pdwWritten) && *pdwWritten == dwLen;
}
