#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Sha256.h"

namespace
{
std::string HexOf(const std::string& strText)
{
    return Sha256Hex(reinterpret_cast<const BYTE*>(strText.data()), strText.size());
}
}

// The published test vectors: the empty message, one block, two blocks (the padding
// then needs a block of its own), and the million 'a'.
TEST(Sha256, StandardVectors)
{
    struct VECTOR
    {
        std::string strMessage;
        const char* pszDigest;
    };
    const VECTOR VECTORS[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const VECTOR& vector : VECTORS)
        EXPECT_EQ(HexOf(vector.strMessage), vector.pszDigest) << vector.strMessage.size() << " bytes";
}

// Any split of the input into calls gives the digest of the whole, lengths around
// the block and padding edges included; Final starts a new digest.
TEST(Sha256, SplitInputGivesTheSameDigest)
{
    for (size_t nLen : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u})
    {
        std::vector<BYTE> data(nLen);
        for (size_t i = 0; i < nLen; ++i)
            data[i] = static_cast<BYTE>(i * 7 + 3);
        std::string strWhole = Sha256Hex(data.data(), data.size());
        for (size_t nStep : {1u, 3u, 64u, 100u})
        {
            CSha256 hash;
            for (size_t nAt = 0; nAt < nLen; nAt += nStep)
                hash.Update(data.data() + nAt, nAt + nStep <= nLen ? nStep : nLen - nAt);
            EXPECT_EQ(hash.FinalHex(), strWhole) << nLen << " bytes in steps of " << nStep;
        }
    }
    CSha256 reused;
    reused.Update(reinterpret_cast<const BYTE*>("xyz"), 3);
    reused.FinalHex();
    reused.Update(reinterpret_cast<const BYTE*>("abc"), 3);
    EXPECT_EQ(reused.FinalHex(), HexOf("abc"));
}
