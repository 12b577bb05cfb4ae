// vuqctl --log FILE: a whole simulated flash, current and legacy, leaves the run log
// with its header, the run's trace lines in order, the SHA-256 of every part the
// virtual handset flashed and the result as its last line; -v still writes the
// trace lines to stderr; a log that cannot be written changes nothing else.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/Sha256.h"
#include "testsupport/CliRunner.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/RunLogText.h"

namespace
{
class FlashLogTest : public CCliTest
{
protected:
    std::string WriteImage()
    {
        std::string strImage = m_Dir.File("image.dat");
        EXPECT_TRUE(m_Image.WriteTo(strImage));
        return strImage;
    }

    // The SHA-256 of the part as vuqctl extract writes it.
    std::string ExtractedDigest(const std::string& strImage, const std::string& strPart)
    {
        std::string strOut = m_Dir.File("part.bin");
        CLI_RUN result = Run("extract --part " + strPart + " " + strImage + " " + strOut);
        EXPECT_EQ(result.nExit, 0) << result.strErr;
        std::vector<BYTE> bytes = ReadBytes(strOut);
        return Sha256Hex(bytes.data(), bytes.size());
    }

    CImageBuilder m_Image;
};
}

// Both exchanges: the header names the program and the image's size and digest
// (the image facts come when the verb runs, as fact lines); the run's trace lines
// come in their order; each part the handset flashed has a digest line equal to the
// digest of that part as vuqctl extract gives it; the last line gives result 1.
TEST_F(FlashLogTest, WholeSimulatedRunWritesItsLog)
{
    std::string strImage = WriteImage();
    std::vector<BYTE> image = ReadBytes(strImage);
    std::string strDigest = Sha256Hex(image.data(), image.size());
    struct CASE
    {
        const char* pszMode;
        std::vector<std::string> order;   // lines that come in this order
        std::vector<std::string> parts;   // parts whose digests match vuqctl extract's
    };
    const CASE CASES[] = {
        {"",
         {"CDownloader :: CDownloader ++", "start download phase 1", "CDownloader :: OpenUSB++", "CDownloader :: OpenUSB--",
          "CDownloader :: ProcessDownload pBuf", "CDownloader :: ProcessDownload -- Result = 1",
          "download phase 1 end", "start download phase 2", "CDownloader :: ProcessDownload -- Result = 1",
          "CDownloader :: ProcessDownload -- Result = 1", "download phase 2 end", "** update run result: 1"},
         {"15", "16", "17", "18", "19", "20"}},
        {"--legacy ",
         {"WatchPort++", "WatchPort--", "Download USB downloader", "Download USB Downloader Finish.",
          "End UPDATE_PROG1 dialog , return TRUE", "** update run result: 1"},
         {"16", "17", "18", "19", "20", "21", "22"}},
    };
    for (const CASE& test : CASES)
    {
        std::string strLog = m_Dir.File("run.log");
        CLI_RUN result = Run(std::string("flash ") + test.pszMode +
                             "--simulate --sim-transport in-process --time-scale 100 --log " + strLog + " " + strImage);
        ASSERT_EQ(result.nExit, 0) << test.pszMode << result.strErr;
        std::vector<std::string> lines = RunLogLines(ReadAll(strLog));
        ASSERT_GT(lines.size(), 20u) << test.pszMode;
        EXPECT_EQ(lines[0], "VUQ run log");
        EXPECT_EQ(lines[1].rfind("program: vuqctl ", 0), 0u) << lines[1];
        EXPECT_NE(FindRunLogLine(lines, "command: ", 0), -1);
        EXPECT_NE(FindRunLogLine(lines, "** image size: " + std::to_string(image.size()) + " bytes", 0), -1) << test.pszMode;
        EXPECT_NE(FindRunLogLine(lines, "** image sha256: " + strDigest, 0), -1) << test.pszMode;
        EXPECT_NE(FindRunLogLine(lines, "** image parse: 1 (ok)", 0), -1) << test.pszMode;

        EXPECT_EQ(MissingInOrder(lines, test.order), std::vector<std::string>()) << test.pszMode;
        EXPECT_NE(lines.back().find(" ms T"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("** run result: 1 ("), std::string::npos) << lines.back();

        std::map<std::string, std::string> digests;
        for (const auto& digest : RunLogPartDigests(lines))
            digests[digest.first] = digest.second;
        for (const std::string& strPart : test.parts)
            EXPECT_EQ(digests[strPart], ExtractedDigest(strImage, strPart)) << test.pszMode << "part " << strPart;
    }
}

// -v with --log: the trace lines go to both. A log that cannot be written is
// reported and the flash goes on as without one.
TEST_F(FlashLogTest, VerboseAndUnwritableLog)
{
    std::string strImage = WriteImage();
    std::string strLog = m_Dir.File("run.log");
    CLI_RUN result = Run("flash -v --simulate --sim-transport in-process --time-scale 100 --log " + strLog + " " + strImage);
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_NE(result.strErr.find("start download phase 1"), std::string::npos);
    EXPECT_NE(ReadAll(strLog).find("start download phase 1"), std::string::npos);

    CLI_RUN plain = Run("flash --simulate --sim-transport in-process --time-scale 100 " + strImage);
    CLI_RUN unwritable = Run("flash --simulate --sim-transport in-process --time-scale 100 --log " +
                             m_Dir.File("no/such/folder/run.log") + " " + strImage);
    EXPECT_EQ(unwritable.nExit, 0);
    // The waits shown depend on timing; the handset's record and the verdict do not.
    auto Record = [](const std::string& strOut) { return strOut.substr(strOut.find("virtual handset received")); };
    ASSERT_NE(plain.strOut.find("virtual handset received"), std::string::npos);
    ASSERT_NE(unwritable.strOut.find("virtual handset received"), std::string::npos);
    EXPECT_EQ(Record(unwritable.strOut), Record(plain.strOut));
    EXPECT_NE(unwritable.strErr.find("vuqctl: --log "), std::string::npos) << unwritable.strErr;
    EXPECT_NE(unwritable.strErr.find("cannot be written"), std::string::npos) << unwritable.strErr;
}
