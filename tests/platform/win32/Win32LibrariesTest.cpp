// Where the Windows programs load their libraries from: the system folder, the
// folder of a full path, loads by full path only, and the folders of "rapi.dll".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/Win32Libraries.h"
#include "platform/win32/Win32RemoteApi.h"
#include "platform/win32/Win32Text.h"

TEST(Win32Libraries, SystemFolderIsTheSystemsOwn)
{
    wchar_t szSystem[MAX_PATH] = {};
    // GetSystemDirectoryW returns 0 when it fails.
    ASSERT_NE(GetSystemDirectoryW(szSystem, MAX_PATH), 0u);
    EXPECT_EQ(GetSystemFolder(), WideToUtf8(szSystem));

    // A system library comes from there, by its full path.
    HMODULE hLibrary = LoadSystemLibrary("RICHED20.DLL");
    ASSERT_NE(hLibrary, nullptr);
    wchar_t szPath[MAX_PATH] = {};
    GetModuleFileNameW(hLibrary, szPath, MAX_PATH);
    std::wstring strPath = szPath;
    // Cuts the module path at its last backslash and compares the folder case-insensitively, since
    // Windows paths ignore case.
    EXPECT_EQ(_wcsicmp(strPath.substr(0, strPath.find_last_of(L'\\')).c_str(), szSystem), 0) << WideToUtf8(szPath);
    FreeLibrary(hLibrary);
}

TEST(Win32Libraries, FolderOfAFullPathOnly)
{
    struct CASE
    {
        const char* pszPath;
        const char* pszFolder;
    };
    // Quotes are removed, forward slashes are kept, a drive root keeps its backslash, and a UNC
    // path gives its share. Drive-relative, rooted-without-drive, empty-server, empty and null
    // paths all give "".
    const CASE CASES[] = {
        {"C:\\Program Files\\Sync\\wcesmgr.exe", "C:\\Program Files\\Sync"},
        {"\"C:\\Program Files\\Sync\\wcesmgr.exe\"", "C:\\Program Files\\Sync"},
        {"c:/sync/wcesmgr.exe", "c:/sync"},
        {"C:\\wcesmgr.exe", "C:\\"},
        {"\\\\server\\share\\wcesmgr.exe", "\\\\server\\share"},
        // Relative paths would be taken from the current directory.
        {"wcesmgr.exe", ""},
        {"Sync\\wcesmgr.exe", ""},
        {"..\\Sync\\wcesmgr.exe", ""},
        {"C:wcesmgr.exe", ""},
        {"C:Sync\\wcesmgr.exe", ""},
        {"\\Sync\\wcesmgr.exe", ""},
        {"\\\\\\wcesmgr.exe", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszPath != nullptr ? c.pszPath : "(null)");
        EXPECT_EQ(FolderOfFullPath(c.pszPath), c.pszFolder);
    }
}

TEST(Win32Libraries, OnlyAFullFolderIsSearched)
{
    // Empty, relative, drive-only and rooted-without-drive folders are all refused.
    for (const char* pszFolder : {"", ".", "system32", "C:", "\\Windows"})
    {
        SCOPED_TRACE(pszFolder);
        // Resets the last error so that ERROR_MOD_NOT_FOUND can only come from LoadLibraryFrom.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryFrom(pszFolder, "RICHED20.DLL"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<WIN_DWORD>(ERROR_MOD_NOT_FOUND));
    }
    // A null folder and an empty library name also fail; the last error is not checked for these.
    EXPECT_EQ(LoadLibraryFrom(nullptr, "RICHED20.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryFrom(GetSystemFolder().c_str(), ""), nullptr);
}

TEST(Win32Libraries, RemoteApiComesFromTheSystemFolderThenTheSyncManagers)
{
    std::string strSystem = GetSystemFolder();
    struct CASE
    {
        const char* pszManager;
        std::vector<std::string> folders;
    };
    // The system folder is always first. A manager path adds its folder only when it is a full
    // path, quoted or not; a null, empty or bare name adds nothing.
    const CASE CASES[] = {
        {nullptr, {strSystem}},
        {"", {strSystem}},
        {"wcesmgr.exe", {strSystem}},
        {"C:\\Program Files\\Microsoft ActiveSync\\wcesmgr.exe", {strSystem, "C:\\Program Files\\Microsoft ActiveSync"}},
        {"\"D:\\Sync\\wcesmgr.exe\"", {strSystem, "D:\\Sync"}},
    };
    for (const CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszManager != nullptr ? c.pszManager : "(null)");
        EXPECT_EQ(RemoteApiFolders(c.pszManager), c.folders);
    }
}

// The search of later loads by name no longer includes the current directory; the
// programs call it first thing.
TEST(Win32Libraries, CurrentDirectoryLeavesTheSearch)
{
    EXPECT_TRUE(RemoveCurrentDirectoryFromLibrarySearch());
    // Only the first character is set to 'x', so the call must write a terminator there for the
    // check below to pass.
    wchar_t szDirectory[8] = {L'x'};
    typedef WIN_DWORD(WINAPI * GET_DLL_DIRECTORY_FN)(WIN_DWORD, LPWSTR);
    // GetDllDirectoryW is found by name in kernel32 at run time; the cast goes through void* to
    // turn the generic procedure pointer into the typed one.
    auto pfnGet = reinterpret_cast<GET_DLL_DIRECTORY_FN>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetDllDirectoryW")));
    ASSERT_NE(pfnGet, nullptr);
    // A return of 0 is the length of an empty folder string.
    EXPECT_EQ(pfnGet(8, szDirectory), 0u);
    EXPECT_EQ(szDirectory[0], L'\0') << "an empty folder in place of the current directory";
    // Restores the default library search so later tests in the process are not affected.
    SetDllDirectoryW(nullptr);
}
