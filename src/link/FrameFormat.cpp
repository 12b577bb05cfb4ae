#include "link/FrameFormat.h"

#include "common/ByteOrder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void WriteFrameHead(BYTE* pHead, DWORD dwCommand, DWORD dwFrameLen)
{
    WriteLE32(pHead, dwCommand);
    WriteLE32(pHead + 4, dwFrameLen);
}

// The bytes are added in blocks of 256 into a 16-bit sum: a block adds at most
// 256 * 255 = 65280, so the block sum never wraps and is exact. The inner loop has
// a fixed length and a plain byte-wide body, which the compiler turns into vector
// adds of 16-bit lanes on a target that has them and leaves as a plain loop on one
// that does not.
QWORD SumFrameBytesPortable(const BYTE* pBuf, size_t nLen)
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

#if defined(__SSE2__)
// Where the target's baseline has SSE2 (every x86-64 build), one PSADBW against
// zero sums 16 bytes into two 64-bit lanes: fewer instructions per byte than the
// widening adds of the portable loop, so the sum keeps up with a plain read of the
// buffer. A build whose baseline lacks SSE2 (the 32-bit Windows one) compiles the
// portable loop alone, so it needs no check at run time.
QWORD SumFrameBytes(const BYTE* pBuf, size_t nLen)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sumA = zero;
    __m128i sumB = zero;
    while (nLen >= 64)
    {
        __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBuf));
        __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBuf + 16));
        __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBuf + 32));
        __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBuf + 48));
        sumA = _mm_add_epi64(sumA, _mm_add_epi64(_mm_sad_epu8(v0, zero), _mm_sad_epu8(v1, zero)));
        sumB = _mm_add_epi64(sumB, _mm_add_epi64(_mm_sad_epu8(v2, zero), _mm_sad_epu8(v3, zero)));
        pBuf += 64;
        nLen -= 64;
    }
    __m128i sum = _mm_add_epi64(sumA, sumB);
    alignas(16) QWORD lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    return lanes[0] + lanes[1] + SumFrameBytesPortable(pBuf, nLen);
}
#else
QWORD SumFrameBytes(const BYTE* pBuf, size_t nLen)
{
    return SumFrameBytesPortable(pBuf, nLen);
}
#endif

WORD FrameChecksum(const BYTE* pBuf, size_t nLen, WORD wStart)
{
    return static_cast<WORD>(wStart + SumFrameBytes(pBuf, nLen));
}

bool WriteFramePiece(ITransport& transport, const BYTE* pPiece, DWORD dwLen, DWORD* pdwWritten)
{
    *pdwWritten = 0;
    return transport.Write(pPiece, dwLen, pdwWritten) && *pdwWritten == dwLen;
}
