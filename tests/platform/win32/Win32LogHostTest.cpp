// CWin32LogHost on the real file system: the user's logs folder under the local
// application data folder, a given folder made with its parents, files created new
// or emptied, listed, written and deleted, names that are not ASCII, and a folder
// that cannot be made.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/RunLog.h"
#include "platform/win32/Win32LogHost.h"
#include "platform/win32/Win32Text.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/TestFiles.h"

namespace
{
// The file's text, its UTF-8 path read through the wide name.
std::string ReadText(const std::string& strPath)
{
    std::ifstream file(std::filesystem::path(Utf8ToWide(strPath.c_str())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
}

// The user's folder: "...\VUQ\logs\" under the local application data folder, made.
TEST(Win32LogHost, UserFolder)
{
    CWin32LogHost host;
    std::string strFolder;
    ASSERT_TRUE(host.GetLogFolder(&strFolder));
    const std::string TAIL = "\\VUQ\\logs\\";
    ASSERT_GT(strFolder.size(), TAIL.size());
    EXPECT_EQ(strFolder.substr(strFolder.size() - TAIL.size()), TAIL) << strFolder;
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(Utf8ToWide(strFolder.c_str())), ec)) << strFolder;
}

// A given folder is made with its parents, also with a name that is not ASCII; a
// file in the way fails.
TEST(Win32LogHost, GivenFolderAndFiles)
{
    CTempDir dir;
    std::string strGiven = dir.Path() + "\\J\xC3\xBCrgen\\VUQ\\logs";
    CWin32LogHost host(strGiven.c_str());
    std::string strFolder;
    ASSERT_TRUE(host.GetLogFolder(&strFolder));
    EXPECT_EQ(strFolder, strGiven + "\\");

    std::string strPath = strFolder + "20260101-000000-vuq.log";
    LOG_FILE hFile = host.Create(strPath.c_str(), true);
    ASSERT_NE(hFile, INVALID_LOG_FILE);
    EXPECT_TRUE(host.Write(hFile, "first", 5));
    // The user can read the log while the program writes it.
    EXPECT_EQ(ReadText(strPath), "first");
    host.Close(hFile);
    EXPECT_EQ(host.Create(strPath.c_str(), true), INVALID_LOG_FILE) << "a new file must not exist";
    hFile = host.Create(strPath.c_str(), false);
    ASSERT_NE(hFile, INVALID_LOG_FILE);
    EXPECT_TRUE(host.Write(hFile, "new", 3));
    host.Close(hFile);
    EXPECT_EQ(ReadText(strPath), "new");

    std::vector<std::string> names;
    ASSERT_TRUE(host.ListFiles(strFolder.c_str(), &names));
    EXPECT_EQ(names, std::vector<std::string>{"20260101-000000-vuq.log"});
    EXPECT_TRUE(host.DeleteFile(strPath.c_str()));
    EXPECT_FALSE(host.DeleteFile(strPath.c_str()));

    ASSERT_TRUE(WriteWholeFile(dir.File("file"), {1}));
    CWin32LogHost blocked((dir.Path() + "\\file\\logs").c_str());
    EXPECT_FALSE(blocked.GetLogFolder(&strFolder));

    // The 21st log of the folder removes the oldest.
    for (int nDay = 1; nDay <= 20; ++nDay)
    {
        char szName[64];
        std::snprintf(szName, sizeof(szName), "202601%02d-000000-vuq.log", nDay);
        host.Close(host.Create((strFolder + szName).c_str(), true));
    }
    CClock clock;
    CRunLog log(host, clock);
    std::tm when = {};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 1;
    when.tm_mday = 1;
    ASSERT_TRUE(log.OpenInLogFolder("vuq", when));
    log.Close();
    ASSERT_TRUE(host.ListFiles(strFolder.c_str(), &names));
    EXPECT_EQ(names.size(), RUN_LOG_KEEP);
    EXPECT_EQ(std::count(names.begin(), names.end(), "20260101-000000-vuq.log"), 0) << "the oldest is gone";
    EXPECT_EQ(std::count(names.begin(), names.end(), "20260201-000000-vuq.log"), 1);

    std::vector<LOG_FACT> facts;
    host.DescribeSystem(&facts);
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].strValue.rfind("Windows ", 0), 0u) << facts[0].strValue;
    EXPECT_EQ(facts[1].strValue, std::to_string(8 * sizeof(void*)) + "-bit");
    EXPECT_FALSE(facts[2].strValue.empty());
}
