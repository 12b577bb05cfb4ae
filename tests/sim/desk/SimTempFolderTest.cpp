// The private folder of simulated runs: made under TEMP with a name of its own,
// filled with copies of TEMP's update files or with the samples, served as TEMP,
// and removed with everything in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/desk/SampleFiles.h"
#include "sim/desk/SimHost.h"
#include "sim/desk/SimTempFolder.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/TestFiles.h"

namespace
{
bool Exists(const std::string& strPath)
{
    std::error_code ec;
    return std::filesystem::exists(strPath, ec);
}

std::string InFolder(const CSimTempFolder& folder, const char* pszName)
{
    return (std::filesystem::path(folder.Path()) / pszName).string();
}
}

// TEMP's own files are copied in, byte for byte; a file TEMP lacks is the sample.
TEST(SimTempFolder, CopiesTempsFilesOrWritesSamples)
{
    struct SOURCE_CASE
    {
        bool bImage;
        bool bAgent;
    };
    for (SOURCE_CASE c : {SOURCE_CASE{true, true}, SOURCE_CASE{false, false}, SOURCE_CASE{true, false},
                          SOURCE_CASE{false, true}})
    {
        SCOPED_TRACE(std::to_string(c.bImage) + std::to_string(c.bAgent));
        CTempDir temp;
        std::vector<BYTE> image = CImageBuilder().Build();
        std::vector<BYTE> agent(333, 0xA5);
        if (c.bImage)
            WriteWholeFile(temp.File(SAMPLE_IMAGE_FILE), image);
        if (c.bAgent)
            WriteWholeFile(temp.File(SAMPLE_AGENT_FILE), agent);

        CSimTempFolder folder;
        ASSERT_TRUE(folder.Make(temp.Path()));
        EXPECT_EQ(std::filesystem::path(folder.Path()).parent_path(), std::filesystem::path(temp.Path()));
        EXPECT_EQ(std::filesystem::path(folder.Path()).filename().string().rfind(SIM_TEMP_FOLDER_PREFIX, 0), 0u);
        EXPECT_EQ(folder.ImageSource(), c.bImage ? SIM_TEMP_COPIED : SIM_TEMP_SAMPLE);
        EXPECT_EQ(folder.AgentSource(), c.bAgent ? SIM_TEMP_COPIED : SIM_TEMP_SAMPLE);
        EXPECT_TRUE(ReadWholeFile(InFolder(folder, SAMPLE_IMAGE_FILE)) == (c.bImage ? image : MakeSampleImage()));
        EXPECT_TRUE(ReadWholeFile(InFolder(folder, SAMPLE_AGENT_FILE)) == (c.bAgent ? agent : MakeSampleAgent()));
        // Nothing is written into TEMP itself.
        EXPECT_EQ(Exists(temp.File(SAMPLE_IMAGE_FILE)), c.bImage);
        EXPECT_EQ(Exists(temp.File(SAMPLE_AGENT_FILE)), c.bAgent);

        // Deleting the copies leaves the originals.
        std::error_code ec;
        std::filesystem::remove(InFolder(folder, SAMPLE_IMAGE_FILE), ec);
        std::filesystem::remove(InFolder(folder, SAMPLE_AGENT_FILE), ec);
        if (c.bImage)
        {
            EXPECT_TRUE(ReadWholeFile(temp.File(SAMPLE_IMAGE_FILE)) == image);
        }
        if (c.bAgent)
        {
            EXPECT_TRUE(ReadWholeFile(temp.File(SAMPLE_AGENT_FILE)) == agent);
        }
    }
}

// Two runs at once get two folders; each goes with everything a run left in it,
// also when the folder is the current directory, and its object's end removes it.
TEST(SimTempFolder, EachRunHasItsOwnFolderAndItGoes)
{
    CTempDir temp;
    std::string strFirst;
    {
        CSimTempFolder first;
        CSimTempFolder second;
        ASSERT_TRUE(first.Make(temp.Path()));
        ASSERT_TRUE(second.Make(temp.Path()));
        EXPECT_NE(first.Path(), second.Path());
        strFirst = first.Path();

        // What the run leaves: a staging file and a folder of its own.
        std::filesystem::create_directory(std::filesystem::path(second.Path()) / "sub");
        WriteWholeFile((std::filesystem::path(second.Path()) / "sub" / "TempFileToDown").string(), {1, 2, 3});
        std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(second.Path()) / "sub");
        std::string strSecond = second.Path();
        EXPECT_TRUE(second.Remove());
        EXPECT_FALSE(Exists(strSecond));
        EXPECT_TRUE(second.Path().empty());
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(temp.Path()));
        std::filesystem::current_path(previous);
        EXPECT_TRUE(second.Remove()) << "a second removal has nothing to do";
    }
    EXPECT_FALSE(Exists(strFirst));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path(), ec));
}

TEST(SimTempFolder, NoFolderWithoutAUsableTemp)
{
    CTempDir temp;
    CSimTempFolder folder;
    EXPECT_FALSE(folder.Make(""));
    EXPECT_FALSE(folder.Make(temp.File("missing")));
    WriteWholeFile(temp.File("a-file"), {1});
    EXPECT_FALSE(folder.Make(temp.File("a-file")));
    EXPECT_TRUE(folder.Path().empty());
}

// The run's environment names the folder as TEMP and TMP; everything else is the
// wrapped environment's.
TEST(SimTempFolder, EnvironmentServesTheFolderAsTemp)
{
    CSimHost host;
    host.SetEnvironment("TEMP", "C:\\Temp");
    host.SetEnvironment("PATH", "C:\\Windows");
    CSimTempEnvironment environment(&host.HostEnvironment(), "C:\\Temp\\vuq-simulate-1");
    char szText[64];
    ASSERT_TRUE(environment.GetEnvironment("TEMP", szText, sizeof(szText)));
    EXPECT_STREQ(szText, "C:\\Temp\\vuq-simulate-1");
    ASSERT_TRUE(environment.GetEnvironment("tmp", szText, sizeof(szText)));
    EXPECT_STREQ(szText, "C:\\Temp\\vuq-simulate-1");
    EXPECT_FALSE(environment.GetEnvironment("TEMP", szText, 10)) << "a text that does not fit fails";
    ASSERT_TRUE(environment.GetEnvironment("PATH", szText, sizeof(szText)));
    EXPECT_STREQ(szText, "C:\\Windows");

    ASSERT_TRUE(environment.SetCurrentDir("C:\\Temp\\vuq-simulate-1"));
    EXPECT_EQ(host.GetCurrentDirText(), "C:\\Temp\\vuq-simulate-1");
    host.AddFile("C:\\Temp\\vuq-simulate-1\\temp.dat");
    EXPECT_TRUE(environment.DeleteFile("temp.dat"));
    EXPECT_FALSE(host.HasFile("C:\\Temp\\vuq-simulate-1\\temp.dat"));
}
