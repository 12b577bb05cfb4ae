// vuqctl's copy of the legacy run's image checks agrees with the run itself: an image
// the checks take is flashed whole by the run against a handset that accepts
// everything, and one they refuse fails the run before a byte is sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/LegacyImageCheck.h"
#include "common/ByteOrder.h"
#include "image/ImageFormat.h"
#include "legacy/LegacyRun.h"
#include "platform/Clock.h"
#include "testsupport/LegacyImage.h"
#include "testsupport/TestFiles.h"
#include "testsupport/fakes/FakePortDriver.h"
#include "testsupport/fakes/RecordingProgressView.h"

namespace
{
// Every part flag except FLAG_UD and FLAG_MOT, so RunOn queues neither the "device reset." nor the
// "EDGE program ok!" reply for such an image.
constexpr DWORD FLAGS_NO_UD = FLAG_OS | FLAG_BL | FLAG_VN | FLAG_EB;
// Adds FLAG_UD and FLAG_MOT to the rest; with FLAG_MOT set, RunOn queues a fourth reply after the
// module firmware frame.
constexpr DWORD FLAGS_ALL = FLAG_OS | FLAG_BL | FLAG_UD | FLAG_VN | FLAG_EB | FLAG_MOT;

// One row of the table. A null layout keeps the defaults of LEGACY_IMAGE_LAYOUT, and a null bytes
// writes the image exactly as CLegacyImage builds it.
struct CHECK_CASE
{
    const char* pszName;
    // Applied before the image is built, and the same layout reaches RunOn, so the queued replies
    // follow the flags of the image on disk.
    std::function<void(LEGACY_IMAGE_LAYOUT&)> layout;
    // The file as written: the image's bytes changed (a size word, a cut).
    std::function<void(std::vector<BYTE>&, const CLegacyImage&)> bytes;
    // Decides both what CheckLegacyImage must return and whether the run must end in
    // LEGACY_RUN_DONE or LEGACY_RUN_FAILED.
    bool bAccepted;
    const char* pszReason;   // part of the reason when refused
};

// Lets gtest print a parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const CHECK_CASE& value, std::ostream* pStream)
{
    *pStream << value.pszName;
}

class CLegacyImageChecks : public ::testing::TestWithParam<CHECK_CASE>
{
protected:
    // The run against a handset that accepts every frame; its result.
    int RunOn(const LEGACY_IMAGE_LAYOUT& layout, const std::string& strImage)
    {
        // Replies are keyed by the index of the frame they follow, and the index counts only the
        // frames the flags bring. With FLAG_UD the reset reply follows frame 0 and the reserve
        // reply frame 1; without it, as in FLAGS_NO_UD, the reserve reply follows frame 0 and the
        // OS reply frame 1.
        int nFrame = 0;
        if ((layout.dwFlag & FLAG_UD) != 0)
            m_Port.ReplyAfterFrame(nFrame++, "device reset.\n");
        m_Port.ReplyAfterFrame(nFrame++, "Reserved region ok.\n");
        m_Port.ReplyAfterFrame(nFrame++, "OS program ok!\n");
        if ((layout.dwFlag & FLAG_MOT) != 0)
            m_Port.ReplyAfterFrame(nFrame++, "EDGE program ok!\n");
        LEGACY_RUN_CONFIG config{.clock = m_Clock,
                                 .port = m_Port,
                                 .pView = &m_View,
                                 .strImagePath = strImage,
                                 .strStagingDir = m_Folder.Path(),
                                 .strPortName = "/dev/legacy0"};
        return RunLegacyUpdate(config);
    }

    CTempFolder m_Folder;
    CClock m_Clock{100};
    CFakePortDriver m_Port{m_Clock};
    CRecordingProgressView m_View{2};
};

TEST_P(CLegacyImageChecks, AgreeWithTheRun)
{
    const CHECK_CASE& test = GetParam();
    LEGACY_IMAGE_LAYOUT layout;
    if (test.layout)
        test.layout(layout);
    CLegacyImage image(layout);
    std::vector<BYTE> bytes = image.Bytes();
    if (test.bytes)
        test.bytes(bytes, image);
    // The check and the run read the same file, so both are judged on identical bytes, cuts and
    // edited size words included.
    const std::string strImage = m_Folder.File("image.dat");
    std::FILE* pFile = std::fopen(strImage.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), pFile), bytes.size());
    std::fclose(pFile);

    LEGACY_IMAGE_CHECK check;
    bool bOpened = false;
    // bOpened is expected true for every row, since the file exists even when cut short; only
    // MissingFileIsNotOpened sees it false.
    bool bAccepted = CheckLegacyImage(strImage, &check, &bOpened);
    EXPECT_TRUE(bOpened);
    EXPECT_EQ(bAccepted, test.bAccepted) << check.strReason;
    // The run goes ahead even for a refused image, so a run that accepts what the checks refuse
    // shows up as a result other than LEGACY_RUN_FAILED.
    int nResult = RunOn(layout, strImage);
    if (test.bAccepted)
    {
        EXPECT_TRUE(check.strReason.empty());
        EXPECT_EQ(nResult, LEGACY_RUN_DONE);
        EXPECT_EQ(check.dwFlag, layout.dwFlag);
        EXPECT_EQ(check.dwReserveBlocks, layout.dwReserveBlocks);
        // Accepted rows change no bytes, so the length the check reports must equal the whole
        // built image.
        EXPECT_EQ(check.qwFileLength, bytes.size());
        // The updater's pages show at most 63 bytes of it.
        EXPECT_EQ(check.strVersion, layout.strVersion.substr(0, VERSION_TEXT_MAX));
    }
    else
    {
        EXPECT_NE(check.strReason.find(test.pszReason), std::string::npos) << check.strReason;
        EXPECT_EQ(nResult, LEGACY_RUN_FAILED);
        // The refusal must come before the first port write, not partway through sending.
        EXPECT_TRUE(m_Port.WriteSizes().empty()) << "the run sent bytes of an image the checks refuse";
    }
}

// Overwrites the 32-bit little-endian size word at index dwWord, counted from OFFSET_OS_SIZE. The
// rows tie index 0 to the OS part, 1 to the boot loader, 3 to Vantor, 4 to the IPL and 7 to the
// module firmware by the reasons they expect.
void SetWord(std::vector<BYTE>& bytes, DWORD dwWord, DWORD dwValue)
{
    WriteLE32(bytes.data() + OFFSET_OS_SIZE + 4 * dwWord, dwValue);
}

// Sets the flags and gives both module firmware parts non-zero sizes, 300 and 5000, so the parts
// exist and CutInModuleFirmware can end the file 10 bytes into the second one.
std::function<void(LEGACY_IMAGE_LAYOUT&)> WithGsm(DWORD dwFlag)
{
    return [dwFlag](LEGACY_IMAGE_LAYOUT& layout) {
        layout.dwFlag = dwFlag;
        layout.dwGsm1 = 300;
        layout.dwGsm2 = 5000;
    };
}

// Each row's pszName becomes its test name, so names must stay unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CLegacyImageChecks,
    ::testing::Values(
        CHECK_CASE{"Default", nullptr, nullptr, true, ""},
        CHECK_CASE{"WithoutUsbDownloader", [](LEGACY_IMAGE_LAYOUT& s) { s.dwFlag = FLAGS_NO_UD; }, nullptr, true, ""},
        CHECK_CASE{"WithModuleFirmware", WithGsm(FLAGS_ALL), nullptr, true, ""},
        CHECK_CASE{"LongVersionText",
                   [](LEGACY_IMAGE_LAYOUT& s) { s.strVersion = std::string(70, 'v'); }, nullptr, true, ""},
        CHECK_CASE{"ShortHeader", nullptr, [](std::vector<BYTE>& b, const CLegacyImage&) { b.resize(115); }, false,
                   "header is shorter"},
        CHECK_CASE{"NoLayout", [](LEGACY_IMAGE_LAYOUT& s) { s.nLayoutBlock = -1; }, nullptr, false,
                   "no flash layout"},
        CHECK_CASE{"NoRevEntry", [](LEGACY_IMAGE_LAYOUT& s) { s.entries = {{"XIP", 0, 1}}; }, nullptr, false,
                   "no entry \"REV\""},
        CHECK_CASE{"RevAfterFourEntries",
                   [](LEGACY_IMAGE_LAYOUT& s) {
                       // REV is present but comes fifth, and the row expects the same refusal as a
                       // missing REV: only the first four entries of the layout count.
                       s.entries = {{"A", 0, 1}, {"B", 0, 1}, {"C", 0, 1}, {"D", 0, 1}, {"REV", 0, 1}};
                   },
                   nullptr, false, "no entry \"REV\""},
        CHECK_CASE{"ReserveLargerThanOsPart", [](LEGACY_IMAGE_LAYOUT& s) { s.dwReserveBlocks = 3; }, nullptr, false,
                   "exceeds the OS part"},
        CHECK_CASE{"OsFlagClear", [](LEGACY_IMAGE_LAYOUT& s) { s.dwFlag = FLAG_BL | FLAG_UD | FLAG_VN | FLAG_EB; },
                   nullptr, false, "exceeds the OS part"},
        CHECK_CASE{"CutInUsbDownloader", nullptr,
                   [](std::vector<BYTE>& b, const CLegacyImage& i) { b.resize(i.PartOffset(LPART_UD) + 100); }, false,
                   "the USB downloader"},
        CHECK_CASE{"CutInModuleFirmware", WithGsm(FLAGS_ALL),
                   [](std::vector<BYTE>& b, const CLegacyImage& i) { b.resize(i.PartOffset(LPART_GSM2) + 10); },
                   false, "the module firmware"},
        CHECK_CASE{"OsWordOversized", nullptr, [](std::vector<BYTE>& b, const CLegacyImage&) { SetWord(b, 0, 0x70000000); },
                   false, "the OS part"},
        CHECK_CASE{"BootLoaderWordOversized", nullptr,
                   [](std::vector<BYTE>& b, const CLegacyImage&) { SetWord(b, 1, 0x70000000); }, false, "boot loader"},
        CHECK_CASE{"VantorWordOversized", nullptr,
                   [](std::vector<BYTE>& b, const CLegacyImage&) { SetWord(b, 3, 0x70000000); }, false, "Vantor"},
        CHECK_CASE{"IplWordOversized", nullptr,
                   [](std::vector<BYTE>& b, const CLegacyImage&) { SetWord(b, 4, 0x70000000); }, false, "IPL"},
        CHECK_CASE{"ModuleWordOversized", WithGsm(FLAGS_ALL),
                   [](std::vector<BYTE>& b, const CLegacyImage&) { SetWord(b, 7, 0x70000000); }, false,
                   "module firmware"}),
    [](const ::testing::TestParamInfo<CHECK_CASE>& paramInfo) { return paramInfo.param.pszName; });

TEST(LegacyImageCheckTest, MissingFileIsNotOpened)
{
    CTempFolder folder;
    LEGACY_IMAGE_CHECK check;
    // Starts as true so the expectation proves CheckLegacyImage writes false for a missing file
    // rather than leaving the flag alone.
    bool bOpened = true;
    EXPECT_FALSE(CheckLegacyImage(folder.File("missing.dat"), &check, &bOpened));
    EXPECT_FALSE(bOpened);
    EXPECT_FALSE(check.bHeaderRead);
}
}
