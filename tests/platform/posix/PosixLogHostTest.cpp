// The run log's machine on Linux: the logs folder under XDG_STATE_HOME or HOME,
// made when missing; files created new or emptied, listed, written, deleted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/PosixLogHost.h"
#include "testsupport/CliRunner.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/TestFiles.h"

namespace
{
// Sets an environment variable for the test's time, restoring it afterwards.
class CScopedEnv
{
public:
    // Records whether the variable existed and its old text before changing it. A null value
    // unsets the variable, so a case can test its absence.
    CScopedEnv(const char* pszName, const char* pszValue) : m_strName(pszName)
    {
        const char* pszOld = std::getenv(pszName);
        m_bHad = pszOld != nullptr;
        if (m_bHad)
            m_strOld = pszOld;
        if (pszValue != nullptr)
            setenv(pszName, pszValue, 1);
        else
            unsetenv(pszName);
    }
    // Puts back exactly the earlier state: the old text if the variable existed, otherwise no
    // variable at all.
    ~CScopedEnv()
    {
        if (m_bHad)
            setenv(m_strName.c_str(), m_strOld.c_str(), 1);
        else
            unsetenv(m_strName.c_str());
    }

private:
    std::string m_strName;
    std::string m_strOld;
    // Tells "unset" apart from "set to an empty string", which m_strOld alone cannot do.
    bool m_bHad = false;
};
}

// Each case sets or unsets XDG_STATE_HOME and HOME and checks the folder that GetLogFolder
// reports. An absolute XDG_STATE_HOME gives state/vuq/logs/. An unset or relative one falls back
// to HOME/.local/state/vuq/logs/. Without HOME, or when the folder cannot be made, the call fails
// and the folder stays empty. Reported folders end in a slash.
TEST(PosixLogHost, FolderFromTheEnvironment)
{
    CTempDir dir;
    struct CASE
    {
        const char* pszState;
        const char* pszHome;
        std::string strFolder;   // empty: no folder
    };
    const CASE CASES[] = {
        {"STATE", "HOME", dir.File("state/vuq/logs/")},
        {nullptr, "HOME", dir.File("home/.local/state/vuq/logs/")},
        {"relative", "HOME", dir.File("home/.local/state/vuq/logs/")},
        {nullptr, nullptr, ""},
        {"FILE", nullptr, ""},   // a file where a folder must be made
    };
    // The regular file "file" makes "file/below" impossible to create as a folder, which the last
    // case needs.
    ASSERT_TRUE(WriteWholeFile(dir.File("file"), {1}));
    for (const CASE& test : CASES)
    {
        // Turns the case markers into paths under the temporary folder. Any other text, such as
        // "relative", passes unchanged and stays a relative path.
        auto Value = [&](const char* psz) -> std::string {
            if (psz == nullptr)
                return "";
            std::string str = psz;
            if (str == "STATE")
                return dir.File("state");
            if (str == "HOME")
                return dir.File("home");
            if (str == "FILE")
                return dir.File("file/below");
            return str;
        };
        std::string strState = Value(test.pszState);
        std::string strHome = Value(test.pszHome);
        // The scoped variables live only for one iteration. Each case therefore starts from the
        // environment the test process had, and both variables are restored before the next case.
        CScopedEnv state("XDG_STATE_HOME", test.pszState ? strState.c_str() : nullptr);
        CScopedEnv home("HOME", test.pszHome ? strHome.c_str() : nullptr);
        CPosixLogHost host;
        std::string strFolder;
        // The result must be true exactly when a folder is expected. On failure strFolder must
        // still compare equal to the empty expectation.
        EXPECT_EQ(host.GetLogFolder(&strFolder), !test.strFolder.empty()) << strState << " " << strHome;
        EXPECT_EQ(strFolder, test.strFolder);
    }
    // A folder given to the constructor is used as it is, with only the trailing slash added, and
    // no environment variable is read.
    CPosixLogHost given(dir.File("given/logs").c_str());
    std::string strFolder;
    ASSERT_TRUE(given.GetLogFolder(&strFolder));
    EXPECT_EQ(strFolder, dir.File("given/logs/"));
}

// Create with true demands a new file; with false it opens the file and empties it. The test also
// covers listing, deleting twice, a missing folder and the system facts.
TEST(PosixLogHost, Files)
{
    CTempDir dir;
    CPosixLogHost host(dir.Path().c_str());
    std::string strPath = dir.File("a.log");
    LOG_FILE hFile = host.Create(strPath.c_str(), true);
    ASSERT_NE(hFile, INVALID_LOG_FILE);
    EXPECT_TRUE(host.Write(hFile, "first text", 10));
    host.Close(hFile);
    // The file now exists, so a second create that demands a new file must fail.
    EXPECT_EQ(host.Create(strPath.c_str(), true), INVALID_LOG_FILE) << "a new file must not exist";
    hFile = host.Create(strPath.c_str(), false);
    ASSERT_NE(hFile, INVALID_LOG_FILE);
    EXPECT_TRUE(host.Write(hFile, "new", 3));
    host.Close(hFile);
    // Only "new" remains, not "newst text", so opening with false truncates the old ten bytes
    // instead of writing over them in place.
    EXPECT_EQ(ReadAll(strPath), "new");

    std::vector<std::string> names;
    ASSERT_TRUE(host.ListFiles(dir.Path().c_str(), &names));
    // ListFiles gives bare file names, not full paths.
    EXPECT_EQ(names, std::vector<std::string>{"a.log"});
    EXPECT_TRUE(host.DeleteFile(strPath.c_str()));
    EXPECT_FALSE(host.DeleteFile(strPath.c_str()));
    ASSERT_TRUE(host.ListFiles(dir.Path().c_str(), &names));
    // The second listing replaces the vector's contents rather than appending to them.
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(host.ListFiles(dir.File("none").c_str(), &names));
    // Create does not make missing parent folders.
    EXPECT_EQ(host.Create(dir.File("none/b.log").c_str(), false), INVALID_LOG_FILE);

    std::vector<LOG_FACT> facts;
    host.DescribeSystem(&facts);
    // Exactly three facts are expected. Only the names of the first and last are pinned; the
    // middle one is left open.
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].strName, "system");
    EXPECT_EQ(facts[2].strName, "elevated");
}
