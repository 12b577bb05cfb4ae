// SHA-256 (FIPS 180-4): the digest the run log gives of the image file and of each
// part the virtual handset flashed, so a log shows which bytes were sent.
#pragma once

#include <cstddef>
#include <string>

#include "common/Types.h"

constexpr size_t SHA256_DIGEST_SIZE = 32;
// The digest as lowercase hex, with the terminator.
constexpr size_t SHA256_HEX_LEN = 2 * SHA256_DIGEST_SIZE + 1;

class CSha256
{
public:
    CSha256();

    // Adds nLen bytes; any number of calls, any sizes.
    void Update(const BYTE* pData, size_t nLen);
    // Pads, writes the digest and starts over.
    void Final(BYTE digest[SHA256_DIGEST_SIZE]);
    // Final as lowercase hex (64 characters).
    std::string FinalHex();

private:
    void Reset();
    void Block(const BYTE* pBlock);

    DWORD m_dwState[8];
    BYTE m_Pending[64];
    size_t m_nPending = 0;
    QWORD m_qwTotal = 0;
};

// The digest of nLen bytes as lowercase hex.
std::string Sha256Hex(const BYTE* pData, size_t nLen);
