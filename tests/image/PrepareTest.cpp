// Building the images the update sends: headers, parts, the OEM block, and the order
// of the preparation's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "testsupport/ImageTestUtil.h"
#include "testsupport/TraceCapture.h"

namespace
{
// Every spare byte starts with this value, so a byte written past the required size shows up as a
// change.
constexpr BYTE FILL = 0xCD;

// Each test starts from a util initialised from the default builder image, so the builder's
// PreparedImage, PartBytes and OemInfo give the bytes the util must produce.
class PrepareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs on a util that failed to
        // initialise.
        ASSERT_EQ(IMAGE_OK, InitWith(m_Util, m_Image));
    }

    // Prepares into a buffer of the required size plus 10 spare bytes, pre-filled, and
    // returns the required bytes; empty when the preparation fails.
    std::vector<BYTE> Prepare(DWORD dwFlag, int nOsType)
    {
        // The first call passes a null buffer with length 0 and gets back the required size, or 0
        // on refusal. The second call passes a real buffer and returns 1 on success.
        DWORD dwSize = m_Util.PrepareOSOnMem(dwFlag, nOsType, nullptr, 0);
        if (dwSize == 0)
            return {};
        std::vector<BYTE> buf(dwSize + 10, FILL);
        if (m_Util.PrepareOSOnMem(dwFlag, nOsType, buf.data(), static_cast<DWORD>(buf.size())) != 1)
            return {};
        // On success the util keeps the caller's buffer and its full length, spare bytes included,
        // so m_nBufLen is 10 more than dwSize.
        EXPECT_EQ(buf.data(), m_Util.m_pBuf);
        EXPECT_EQ(dwSize + 10, m_Util.m_nBufLen);
        // The 10 bytes after the required size must still hold FILL, so the preparation writes no
        // further than the size it reported.
        for (size_t i = dwSize; i < buf.size(); ++i)
            EXPECT_EQ(FILL, buf[i]) << "spare byte " << i - dwSize << " written";
        buf.resize(dwSize);
        return buf;
    }

    // Declared first, so it is constructed before, and destroyed after, the builder and the util.
    CTempDir m_Dir{true};
    CImageBuilder m_Image;
    COSUtil m_Util;
};

// Walks an update in order: the phase 1 image, the phase 2 reserve image, the OS extracted on its
// own, then the closing header.
TEST_F(PrepareTest, ImagesOfAnUpdate)
{
    // Phase 1: "Key10" set to 1001 first; BootLoader and UsbDownloader behind the OEM block.
    m_Util.SetKey10(1001);
    // This copy of the builder has header word 10 set to 1001, so its expected images match the
    // util after SetKey10. m_Image itself stays unchanged for the OS bytes below.
    CImageBuilder withKey10 = m_Image;
    withKey10.SetHeaderWord(10, 1001);
    std::vector<BYTE> phase1 = Prepare(m_Util.m_dwImageFlag & PHASE1_MASK, OS_TYPE_OS);
    // The masked flag must come out as 0x006 for this to match. The table in
    // FailingPartNamesItself ties 0x002 to PART_BL and 0x004 to PART_UD.
    EXPECT_EQ(withKey10.PreparedImage(0x006, OS_TYPE_OS), phase1);
    // 1000 is PART_BL's size, as ExtractRefusesSmallBuffersAndBadIds shows, so the image holds
    // only the header, the OEM block and the two parts' bytes.
    ASSERT_EQ(IMAGE_HEADER_SIZE + OEM_BLOCK_SIZE + 1000 + 777, phase1.size());
    // In this image the OS size word carries the OEM block's size.
    EXPECT_EQ(OEM_BLOCK_SIZE, ReadLE32(phase1.data() + OFFSET_OS_SIZE));
    EXPECT_EQ(1001u, ReadLE32(phase1.data() + OFFSET_KEY10));

    // Phase 2, first: reserve region, Vantor and IPL; every later header keeps 1001.
    DWORD dwFlag2 = m_Util.m_dwImageFlag & ~PHASE2_CLEAR_MASK;
    // 0x019 is 0x001 | 0x008 | 0x010, the bits the FailingPartNamesItself table ties to
    // PART_RESERVE (with this OS type), PART_VN and PART_EB.
    EXPECT_EQ(0x019u, dwFlag2);
    EXPECT_EQ(withKey10.PreparedImage(0x019, OS_TYPE_RESERVE), Prepare(dwFlag2, OS_TYPE_RESERVE));

    // Phase 2, second: the operating system alone.
    std::vector<BYTE> os(static_cast<size_t>(m_Util.GetDescriptor(PART_OS).nSize) + 10, FILL);
    // The OS part is taken with Extract, not PrepareOSOnMem. The buffer is 10 bytes over the
    // descriptor size and is trimmed before the comparison.
    ASSERT_TRUE(m_Util.Extract(PART_OS, os.data(), os.size()));
    os.resize(os.size() - 10);
    EXPECT_EQ(m_Image.PartBytes(PART_OS), os);

    // Closing header: flag 0, every size word 0.
    EXPECT_EQ(IMAGE_HEADER_SIZE, m_Util.PrepareOSOnMem(0, OS_TYPE_OS, nullptr, 0));
    std::vector<BYTE> closing(IMAGE_HEADER_SIZE, FILL);
    ASSERT_EQ(1u, m_Util.PrepareOSOnMem(0, OS_TYPE_OS, closing.data(), IMAGE_HEADER_SIZE));
    // Matching withKey10 shows that the Key10 word survives even into the closing header.
    EXPECT_EQ(withKey10.PreparedImage(0, OS_TYPE_OS), closing);
    // There are SIZE_WORD_COUNT little-endian words, 4 bytes apart, starting at OFFSET_OS_SIZE.
    for (DWORD i = 0; i < SIZE_WORD_COUNT; ++i)
        EXPECT_EQ(0u, ReadLE32(closing.data() + OFFSET_OS_SIZE + 4 * i));
}

TEST_F(PrepareTest, EveryFlagAndOsTypeGivesTheExpectedBytes)
{
    // 0x106 lacks the 0x001 bit, so the unknown type 7 is accepted here, unlike in
    // UnknownOsTypeWithOsBitIsRefused.
    const struct
    {
        DWORD dwFlag;
        int nOsType;
    } cases[] = {
        {0x001, OS_TYPE_OS}, {0x001, OS_TYPE_RESERVE}, {0x001, OS_TYPE_RESERVE_AND_OS}, {0x002, OS_TYPE_OS},
        {0x004, OS_TYPE_OS}, {0x008, OS_TYPE_OS},      {0x010, OS_TYPE_OS},             {0x100, OS_TYPE_OS},
        {0x018, OS_TYPE_OS}, {0x11F, OS_TYPE_RESERVE_AND_OS}, {0x1FF, OS_TYPE_RESERVE}, {0x106, 7},
    };
    // Prepare returns an empty vector on failure, so a refused case fails this comparison.
    for (const auto& test : cases)
        EXPECT_EQ(m_Image.PreparedImage(test.dwFlag, test.nOsType), Prepare(test.dwFlag, test.nOsType))
            << std::hex << test.dwFlag << " type " << test.nOsType;
}

TEST_F(PrepareTest, OemBlockOutsideTheOemInfoIsZero)
{
    // Same image twice, from buffers that held different bytes: identical results.
    for (BYTE bFill : {BYTE{0x00}, BYTE{0xFF}})
    {
        // Preparing once over 0x00 and once over 0xFF means that any byte left over from the
        // buffer would be non-zero in one of the two passes.
        std::vector<BYTE> mot(m_Util.PrepareOSOnMem(0x100, OS_TYPE_OS, nullptr, 0), bFill);
        ASSERT_EQ(1u, m_Util.PrepareOSOnMem(0x100, OS_TYPE_OS, mot.data(), static_cast<DWORD>(mot.size())));
        // The OEM block follows the header directly.
        const BYTE* pBlock = mot.data() + IMAGE_HEADER_SIZE;
        std::vector<BYTE> oem = m_Image.OemInfo();
        EXPECT_EQ(0, std::memcmp(pBlock + OEM_INFO_REGION_OFFSET, oem.data(), OEM_INFO_SIZE));
        for (DWORD i = 0; i < OEM_BLOCK_SIZE; ++i)
        {
            // Only bytes in [OEM_INFO_REGION_OFFSET, OEM_INFO_REGION_OFFSET + OEM_INFO_SIZE) may
            // be non-zero.
            bool bOemInfo = i >= OEM_INFO_REGION_OFFSET && i < OEM_INFO_REGION_OFFSET + OEM_INFO_SIZE;
            // ASSERT stops at the first bad byte rather than failing once per byte.
            ASSERT_TRUE(bOemInfo || pBlock[i] == 0) << "OEM block byte " << i;
        }
    }
}

TEST_F(PrepareTest, ChecksInOrder)
{
    // One capture spans all four calls, so the exit-line count at the end covers each of them.
    CTraceCapture trace;
    // An unknown flag is refused even when only the size is asked for.
    EXPECT_EQ(0u, m_Util.PrepareOSOnMem(0x200, OS_TYPE_OS, nullptr, 0));
    EXPECT_TRUE(trace.Contains("unknown flag\r\n"));
    EXPECT_FALSE(trace.Contains("buffer is invalid"));

    // The size query ignores len.
    DWORD dwSize = m_Util.PrepareOSOnMem(0x006, OS_TYPE_OS, nullptr, 5);
    EXPECT_EQ(IMAGE_HEADER_SIZE + OEM_BLOCK_SIZE + 1000 + 777, dwSize);
    EXPECT_TRUE(trace.Contains("buffer is invalid, return required size\r\n"));

    // One byte short: nothing written, the last buffer kept.
    BYTE* pPrevious = m_Util.m_pBuf;
    std::vector<BYTE> buf(dwSize, FILL);
    // A buffer of dwSize - 1 bytes is refused with 0, leaving it all FILL and m_pBuf as it was
    // before the call.
    EXPECT_EQ(0u, m_Util.PrepareOSOnMem(0x006, OS_TYPE_OS, buf.data(), dwSize - 1));
    EXPECT_TRUE(trace.Contains("buffer is not enough"));
    EXPECT_EQ(std::vector<BYTE>(dwSize, FILL), buf);
    EXPECT_EQ(pPrevious, m_Util.m_pBuf);

    // Exactly the required size succeeds.
    EXPECT_EQ(1u, m_Util.PrepareOSOnMem(0x006, OS_TYPE_OS, buf.data(), dwSize));
    EXPECT_EQ(buf.data(), m_Util.m_pBuf);
    EXPECT_EQ(dwSize, m_Util.m_nBufLen);
    // The count of 4 covers the unknown flag, the size query, the short buffer and the success, so
    // the exit line is traced once per call whatever its outcome.
    EXPECT_EQ(4, trace.Count("COSUtil : PrepareOSOnMem--\r\n"));
}

TEST_F(PrepareTest, SpareFlagBitsChangeOnlyTheHeaderFlag)
{
    // The spare bits 0x020, 0x040 and 0x080 lie between 0x010 and 0x100 and name no part in the
    // tables above.
    for (DWORD dwBase : {0x000u, 0x001u, 0x006u, 0x019u})
    {
        std::vector<BYTE> base = Prepare(dwBase, OS_TYPE_RESERVE);
        for (DWORD dwSpare : {0x020u, 0x040u, 0x080u, 0x0E0u})
        {
            std::vector<BYTE> spare = Prepare(dwBase | dwSpare, OS_TYPE_RESERVE);
            ASSERT_EQ(base.size(), spare.size());
            // The header stores the flag exactly as given, spare bits included.
            EXPECT_EQ(dwBase | dwSpare, ReadLE32(spare.data() + OFFSET_IMAGE_FLAG));
            // Writing the base flag back into the copy leaves the header flag as the only allowed
            // difference.
            WriteLE32(spare.data() + OFFSET_IMAGE_FLAG, dwBase);
            EXPECT_EQ(base, spare) << std::hex << dwBase << " " << dwSpare;
        }
    }
}

TEST_F(PrepareTest, UnknownOsTypeWithOsBitIsRefused)
{
    CTraceCapture trace;
    std::vector<BYTE> buf(1 << 20, FILL);
    // -1, 3 and 7 are unknown types. Type 7 passes with 0x106 in
    // EveryFlagAndOsTypeGivesTheExpectedBytes, so the refusal here comes with the 0x001 bit that
    // both flags carry.
    for (int nType : {-1, 3, 7})
    {
        EXPECT_EQ(0u, m_Util.PrepareOSOnMem(0x001, nType, nullptr, 0));
        EXPECT_EQ(0u, m_Util.PrepareOSOnMem(0x019, nType, buf.data(), static_cast<DWORD>(buf.size())));
    }
    // The count of 6 is three types times two calls, so the size query is refused too.
    EXPECT_EQ(6, trace.Count("OS_TYPE unknown!!!\r\n"));
    // None of the buffer-filling calls wrote a byte.
    EXPECT_EQ(std::vector<BYTE>(1 << 20, FILL), buf);
    EXPECT_FALSE(m_Util.PrepareHeader(0x001, 3, buf.data()));
}

TEST_F(PrepareTest, PrepareHeaderRefusesUnknownFlagBits)
{
    CTraceCapture trace;
    std::vector<BYTE> buf(IMAGE_HEADER_SIZE, FILL);
    EXPECT_FALSE(m_Util.PrepareHeader(0x200, OS_TYPE_OS, buf.data()));
    EXPECT_TRUE(trace.Contains("unknown flag bit\r\n"));
    // A refused flag leaves the header buffer untouched.
    EXPECT_EQ(std::vector<BYTE>(IMAGE_HEADER_SIZE, FILL), buf);
    EXPECT_TRUE(m_Util.PrepareHeader(0x1FF, OS_TYPE_RESERVE_AND_OS, buf.data()));
    // With every part bit set, the OS size word equals what the image holds beyond the header and
    // these six parts.
    EXPECT_EQ(m_Image.PreparedImage(0x1FF, OS_TYPE_RESERVE_AND_OS).size() - IMAGE_HEADER_SIZE -
                  m_Image.PartSize(PART_BL) - m_Image.PartSize(PART_UD) - m_Image.PartSize(PART_VN) -
                  m_Image.PartSize(PART_EB) - m_Image.PartSize(PART_MOT) - m_Image.PartSize(PART_MOT_FILE),
              ReadLE32(buf.data() + OFFSET_OS_SIZE));
}

// A parsed image whose descriptor table the test can damage.
class CDamagedOSUtil : public COSUtil
{
public:
    // Writes straight into the inherited descriptor table after Init has parsed a valid image.
    void SetPartSize(int nPart, int64_t nSize) { m_HeaderDescriptors[nPart].nSize = nSize; }
};

TEST_F(PrepareTest, RequiredSizeThatDoesNotFit32BitsIsRefused)
{
    // Only a damaged descriptor table can get here: a parsed image is under 4 GiB.
    CDamagedOSUtil util;
    ASSERT_EQ(IMAGE_OK, InitWith(util, m_Image));
    // 0xFFFFFFF0 plus the header and the other part's bytes already passes 0xFFFFFFFF, so the
    // total cannot be returned as a DWORD.
    util.SetPartSize(PART_BL, 0xFFFFFFF0);
    CTraceCapture trace;
    EXPECT_EQ(0u, util.PrepareOSOnMem(0x006, OS_TYPE_OS, nullptr, 0));
    EXPECT_TRUE(trace.Contains("does not fit 32 bits"));
}

TEST_F(PrepareTest, FailingPartNamesItself)
{
    // The file is cut short after Init, so the read of the named part fails.
    const struct
    {
        DWORD dwFlag;
        int nOsType;
        int nCutPart;
        const char* pszLine;
    } cases[] = {
        {0x001, OS_TYPE_OS, PART_OS, "Extract PART_OS fail buf = 0x"},
        {0x001, OS_TYPE_RESERVE_AND_OS, PART_OS, "Extract PART_OS fail buf = 0x"},
        {0x001, OS_TYPE_RESERVE, PART_RESERVE, "Extract PART_RESERVE fail buf = 0x"},
        {0x006, OS_TYPE_OS, PART_UD, "Extract PART_UD fail buf = 0x"},
        {0x002, OS_TYPE_OS, PART_BL, "Extract PART_BL fail buf = 0x"},
        {0x008, OS_TYPE_OS, PART_VN, "Extract PART_VN fail buf = 0x"},
        {0x010, OS_TYPE_OS, PART_EB, "Extract PART_EB fail buf = 0x"},
        {0x100, OS_TYPE_OS, PART_MOT, "Extract PART_MOT fail buf = 0x"},
        {0x100, OS_TYPE_OS, PART_MOT_FILE, "Extract PART_MOT fail buf = 0x"},
    };
    for (const auto& test : cases)
    {
        COSUtil util;
        ASSERT_EQ(IMAGE_OK, InitWith(util, m_Image));
        // Init has already run, so the size query still succeeds. Keeping only the first byte of
        // the named part makes its read come up short while the buffer is filled.
        std::filesystem::resize_file("temp.dat", m_Image.PartOffset(test.nCutPart) + 1);
        DWORD dwSize = util.PrepareOSOnMem(test.dwFlag, test.nOsType, nullptr, 0);
        std::vector<BYTE> buf(dwSize);
        CTraceCapture trace;
        // The buffer is exactly the required size, so a failure can only come from the read.
        EXPECT_EQ(0u, util.PrepareOSOnMem(test.dwFlag, test.nOsType, buf.data(), dwSize));
        // The PART_MOT_FILE cut is reported under the PART_MOT line, as the table expects.
        EXPECT_TRUE(trace.Contains(test.pszLine)) << test.pszLine;
        // A too-small buffer keeps the previous m_pBuf, but a failed read leaves it null.
        EXPECT_EQ(nullptr, util.m_pBuf);
    }
}

TEST_F(PrepareTest, ExtractGivesEveryPart)
{
    // Assumes the part ids run contiguously from PART_RESERVE to PART_MOT_FILE.
    for (int nPart = PART_RESERVE; nPart <= PART_MOT_FILE; ++nPart)
    {
        // Sized exactly to the descriptor, so Extract must accept a length equal to the part size.
        std::vector<BYTE> buf(static_cast<size_t>(m_Util.GetDescriptor(nPart).nSize));
        ASSERT_TRUE(m_Util.Extract(nPart, buf.data(), buf.size())) << nPart;
        EXPECT_EQ(m_Image.PartBytes(nPart), buf) << nPart;
    }
}

TEST_F(PrepareTest, ExtractStampsTheHeldOemInfoOnTheReserveRegion)
{
    // i * 3 makes a pattern that differs from the builder's OEM info; the cast wraps values above
    // 255.
    for (DWORD i = 0; i < OEM_INFO_SIZE; ++i)
        m_Util.m_OemInfo[i] = static_cast<BYTE>(i * 3);
    std::vector<BYTE> buf(BLOCK_SIZE);
    // BLOCK_SIZE must cover the reserve part, or Extract refuses the buffer.
    ASSERT_TRUE(m_Util.Extract(PART_RESERVE, buf.data(), buf.size()));
    EXPECT_EQ(0, std::memcmp(buf.data() + OEM_INFO_REGION_OFFSET, m_Util.m_OemInfo, OEM_INFO_SIZE));
    std::vector<BYTE> expected = m_Image.PartBytes(PART_RESERVE);
    // Only the bytes before the OEM info region must match the file; the region itself takes the
    // held m_OemInfo.
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + OEM_INFO_REGION_OFFSET, expected.begin()));
}

TEST_F(PrepareTest, ExtractRefusesSmallBuffersAndBadIds)
{
    CTraceCapture trace;
    std::vector<BYTE> buf(1000, FILL);
    // One byte short of the 1000 that PART_BL needs: the call is refused, both sizes are traced
    // and the buffer is left untouched.
    EXPECT_FALSE(m_Util.Extract(PART_BL, buf.data(), 999));
    EXPECT_TRUE(trace.Contains("buffer(999) smaller than needed(1000)\r\n"));
    EXPECT_EQ(std::vector<BYTE>(1000, FILL), buf);
    EXPECT_FALSE(m_Util.Extract(-1, buf.data(), buf.size()));
    // HEADER_DESCRIPTOR_COUNT is one past the last valid id.
    EXPECT_FALSE(m_Util.Extract(HEADER_DESCRIPTOR_COUNT, buf.data(), buf.size()));
    // Each of the three refusals traces the exit line once.
    EXPECT_EQ(3, trace.Count("COSUtil :: Extract --\r\n"));
    // A header field by its index.
    ASSERT_TRUE(m_Util.Extract(FIELD_BLUETOOTH, buf.data(), 4));
    EXPECT_EQ(0, std::memcmp(buf.data(), m_Image.Bluetooth().data(), 4));
}
}
