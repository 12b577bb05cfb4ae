// CWin32HostEnvironment on the real environment, folders and files.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/Win32Environment.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/win32/Win32TestSupport.h"

namespace fs = std::filesystem;

namespace
{
// The variable the first test sets, reads and deletes again; nothing else in this file touches it.
const char VARIABLE[] = "VUQ_TEST_VARIABLE";

// Keeps the current directory of the test program and restores it at the end.
class CSavedCurrentDir
{
public:
    // Captures the current directory when the object is made, so a test that changes it can
    // declare this object first.
    CSavedCurrentDir() : m_Path(fs::current_path()) {}
    ~CSavedCurrentDir()
    {
        // The error_code overload never throws, as a destructor must not; if the saved folder
        // cannot be entered, the directory is left as it is.
        std::error_code ec;
        fs::current_path(m_Path, ec);
    }

private:
    fs::path m_Path;
};
}

TEST(Win32HostEnvironment, ReadsVariablesThatFitTheBuffer)
{
    struct ENV_CASE
    {
        const char* pszValue;   // null: not set
        // The buffer size handed to GetEnvironment, counting the terminator.
        DWORD dwLen;
        bool bResult;
        DWORD dwError;   // the last error when it fails
    };
    // "C:\Temp" has 7 characters, so 8 bytes hold it with its terminator while 7 do not; an empty
    // value still needs 1 byte.
    const ENV_CASE CASES[] = {
        {"C:\\Temp", 8, true, 0},
        {"C:\\Temp", 7, false, ERROR_INSUFFICIENT_BUFFER},   // no room for the terminator
        {"C:\\Temp", 1, false, ERROR_INSUFFICIENT_BUFFER},
        {"", 1, true, 0},                                     // set but empty
        {nullptr, 64, false, ERROR_ENVVAR_NOT_FOUND},
    };
    CWin32HostEnvironment environment;
    for (const ENV_CASE& c : CASES)
    {
        SCOPED_TRACE(std::string(c.pszValue != nullptr ? c.pszValue : "(not set)") + " in " + std::to_string(c.dwLen));
        // A null value deletes the variable, which gives the not-set case.
        SetEnvironmentVariableA(VARIABLE, c.pszValue);
        char szBuf[64];
        // Fills with 'x' so that a value written without its terminator fails EXPECT_STREQ instead
        // of passing by chance.
        std::memset(szBuf, 'x', sizeof(szBuf));
        // Clears the last error so that a stale code cannot pass for the one the failed call set.
        SetLastErrorCode(0);
        EXPECT_EQ(environment.GetEnvironment(VARIABLE, szBuf, c.dwLen), c.bResult);
        if (c.bResult)
            EXPECT_STREQ(szBuf, c.pszValue);
        else
            EXPECT_EQ(GetLastErrorCode(), c.dwError);
    }
    // Deletes the variable so it does not stay set for later tests in the same process.
    SetEnvironmentVariableA(VARIABLE, nullptr);
}

TEST(Win32HostEnvironment, TempIsAFolder)
{
    CWin32HostEnvironment environment;
    char szTemp[MAX_PATH_LEN] = {};
    ASSERT_TRUE(environment.GetEnvironment("TEMP", szTemp, sizeof(szTemp)));
    EXPECT_TRUE(fs::is_directory(szTemp)) << szTemp;
}

TEST(Win32HostEnvironment, ChangesAndReadsTheCurrentDirectory)
{
    // Declared before the folder, so the process-wide current directory is put back when the test
    // ends.
    CSavedCurrentDir saved;
    CTempDir folder;
    CWin32HostEnvironment environment;

    ASSERT_TRUE(environment.SetCurrentDir(folder.Path().c_str()));
    char szDir[MAX_PATH_LEN] = {};
    ASSERT_TRUE(environment.GetCurrentDir(szDir, sizeof(szDir)));
    // Compared with equivalent rather than as text, because the same folder can be spelled
    // differently.
    EXPECT_TRUE(fs::equivalent(szDir, folder.Path())) << szDir;

    // Exactly the text and its terminator fit; one byte less does not.
    DWORD dwFits = static_cast<DWORD>(std::strlen(szDir) + 1);
    char szExact[MAX_PATH_LEN] = {};
    EXPECT_TRUE(environment.GetCurrentDir(szExact, dwFits));
    EXPECT_STREQ(szExact, szDir);
    // With 1 byte less the terminator has no room, so the call fails and reports
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(environment.GetCurrentDir(szExact, dwFits - 1));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    std::string strMissing = folder.File("missing");
    EXPECT_FALSE(environment.SetCurrentDir(strMissing.c_str()));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A failed change leaves the current directory where the successful change put it.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.Path()));
}

TEST(Win32HostEnvironment, ReportsTheFreeSpaceOfAVolume)
{
    CTempDir folder;
    CWin32HostEnvironment environment;
    QWORD qwFree = 0;
    ASSERT_TRUE(environment.GetFreeSpace(folder.Path().c_str(), &qwFree));
    EXPECT_GT(qwFree, 0u);

    std::string strMissing = folder.File("missing\\");
    EXPECT_FALSE(environment.GetFreeSpace(strMissing.c_str(), &qwFree));
    // Only checks that some error code is set, not which one.
    EXPECT_NE(GetLastErrorCode(), 0u);
}

TEST(Win32HostEnvironment, DeletesFilesRelativeToTheCurrentDirectory)
{
    CSavedCurrentDir saved;
    // The relative "temp.dat" below names this folder's file only while the current directory is
    // this folder.
    CTempDir folder(true);
    std::ofstream(folder.File("temp.dat")) << "x";
    CWin32HostEnvironment environment;

    EXPECT_TRUE(environment.DeleteFile("temp.dat"));
    EXPECT_FALSE(fs::exists(folder.File("temp.dat")));

    // Deleting again finds no file and fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(environment.DeleteFile("temp.dat"));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Unlike Linux, Windows keeps a file that is open without delete sharing: the image
// container must let go of the image file before it can be deleted.
TEST(Win32HostEnvironment, AFileHeldOpenIsNotDeleted)
{
    CTempDir folder;
    std::string strFile = folder.File("temp.dat");
    std::ofstream(strFile) << "x";
    // Shares read and write but not delete, so DeleteFile below fails with a sharing violation
    // until the handle is closed.
    HANDLE hFile = CreateFileA(strFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    CWin32HostEnvironment environment;

    EXPECT_FALSE(environment.DeleteFile(strFile.c_str()));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(hFile);
    EXPECT_TRUE(environment.DeleteFile(strFile.c_str()));
}
