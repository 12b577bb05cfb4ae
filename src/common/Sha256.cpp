/*
 * Computes SHA-256 digests incrementally. Update gathers input into 64-byte blocks in m_Pending
 * and compresses each full block into the eight-word state through Block, while m_qwTotal counts
 * every byte given. Final pads the message, appends its bit length, writes the state out
 * big-endian and then calls Reset, so one object can hash several messages in turn. FinalHex turns
 * that digest into lowercase hexadecimal, and Sha256Hex does the whole job for one buffer.
 */
#include "common/Sha256.h"

#include <cstring>

namespace
{
// One constant per round of Block, indexed by the round number.
const DWORD ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Every call passes a count from 2 to 25, so neither shift reaches 32 bits.
inline DWORD RotateRight(DWORD dwValue, int nBits)
{
    return (dwValue >> nBits) | (dwValue << (32 - nBits));
}

// The message is big-endian on every host.
inline DWORD ReadBE32(const BYTE* p)
{
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) |
           static_cast<DWORD>(p[3]);
}

// Most significant byte first, matching ReadBE32.
inline void WriteBE32(BYTE* p, DWORD dwValue)
{
    p[0] = static_cast<BYTE>(dwValue >> 24);
    p[1] = static_cast<BYTE>(dwValue >> 16);
    p[2] = static_cast<BYTE>(dwValue >> 8);
    p[3] = static_cast<BYTE>(dwValue);
}
}

CSha256::CSha256()
{
    Reset();
}

void CSha256::Reset()
{
    // Copied into m_dwState by every Reset, so each message starts from the same state.
    static const DWORD INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(m_dwState, INITIAL_STATE, sizeof(m_dwState));
    // The pending byte count and the total are zeroed too; a Final after Reset hashes an empty
    // message.
    m_nPending = 0;
    m_qwTotal = 0;
}

void CSha256::Block(const BYTE* pBlock)
{
    // The schedule holds 16 words read from the block and 48 more derived from earlier words.
    DWORD w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = ReadBE32(pBlock + 4 * i);
    for (int i = 16; i < 64; ++i)
    {
        DWORD s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        DWORD s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    DWORD a = m_dwState[0], b = m_dwState[1], c = m_dwState[2], d = m_dwState[3];
    DWORD e = m_dwState[4], f = m_dwState[5], g = m_dwState[6], h = m_dwState[7];
    for (int i = 0; i < 64; ++i)
    {
        DWORD S1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        DWORD ch = (e & f) ^ (~e & g);
        DWORD t1 = h + S1 + ch + ROUND_CONSTANTS[i] + w[i];
        DWORD S0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        DWORD maj = (a & b) ^ (a & c) ^ (b & c);
        DWORD t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The round results are added into the state, not stored over it, so each block builds on the
    // previous ones.
    m_dwState[0] += a;
    m_dwState[1] += b;
    m_dwState[2] += c;
    m_dwState[3] += d;
    m_dwState[4] += e;
    m_dwState[5] += f;
    m_dwState[6] += g;
    m_dwState[7] += h;
}

void CSha256::Update(const BYTE* pData, size_t nLen)
{
    // Counted before any buffering, so the total covers every byte ever given, including Final's
    // own padding calls.
    m_qwTotal += nLen;
    // A partly filled block is topped up first; if it is still short the call ends, e.g. 10
    // pending plus 20 new gives 30 pending and no Block call.
    if (m_nPending > 0)
    {
        size_t nTake = sizeof(m_Pending) - m_nPending;
        if (nTake > nLen)
            nTake = nLen;
        std::memcpy(m_Pending + m_nPending, pData, nTake);
        m_nPending += nTake;
        pData += nTake;
        nLen -= nTake;
        if (m_nPending < sizeof(m_Pending))
            return;
        Block(m_Pending);
        m_nPending = 0;
    }
    // Whole blocks are hashed straight from the caller's buffer with no copy.
    while (nLen >= sizeof(m_Pending))
    {
        Block(pData);
        pData += sizeof(m_Pending);
        nLen -= sizeof(m_Pending);
    }
    // The remaining 0 to 63 bytes wait in m_Pending for the next Update or Final.
    if (nLen > 0)
    {
        std::memcpy(m_Pending, pData, nLen);
        m_nPending = nLen;
    }
}

void CSha256::Final(BYTE digest[SHA256_DIGEST_SIZE])
{
    // Taken before the padding Updates, which also add to m_qwTotal.
    QWORD qwBits = m_qwTotal * 8;
    // One 0x80 byte, zeros up to 56 bytes into a block, then the bit length.
    BYTE padding[72] = {0x80};
    // The padding brings the pending count to 56 so the 8 length bytes end a block: 10 pending
    // gives 46 padding bytes and one block, while 60 pending gives 60 bytes and two blocks. The
    // largest is 64 (at 56 pending), within the 72-byte array.
    size_t nPad = m_nPending < 56 ? 56 - m_nPending : 120 - m_nPending;
    Update(padding, nPad);
    BYTE length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<BYTE>(qwBits >> (56 - 8 * i));
    Update(length, sizeof(length));
    for (int i = 0; i < 8; ++i)
        WriteBE32(digest + 4 * i, m_dwState[i]);
    // Reset after the digest is written, so the same object can start a new message.
    Reset();
}

std::string CSha256::FinalHex()
{
    static const char HEX_DIGITS[] = "0123456789abcdef";
    BYTE digest[SHA256_DIGEST_SIZE];
    Final(digest);
    std::string strHex;
    strHex.reserve(2 * SHA256_DIGEST_SIZE);
    for (BYTE b : digest)
    {
        // High nibble first, so each byte becomes two digits and the result is always 64
        // characters.
        strHex.push_back(HEX_DIGITS[b >> 4]);
        strHex.push_back(HEX_DIGITS[b & 0x0F]);
    }
    return strHex;
}

std::string Sha256Hex(const BYTE* pData, size_t nLen)
{
    CSha256 hash;
    hash.Update(pData, nLen);
    return hash.FinalHex();
}
