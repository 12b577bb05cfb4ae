// The Linux host's version, environment and files, and the sync software's
// facilities that Linux does not have (the desktop windows, registry and service
// manager are absent from its platform context; see the host tests).
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/LastError.h"
#include "platform/posix/NoRemoteApi.h"
#include "platform/posix/PosixHostEnvironment.h"

namespace fs = std::filesystem;

// GetVersion is expected to succeed with the fixed pair 6 and 1. CeRapiInitEx on the no-remote-API
// object must fail with a nonzero result and leave the caller's init event unsignalled, so nothing
// waiting on that event is woken.
TEST(PosixHostEnvironment, SyncSoftwareFacilitiesAreAbsent)
{
    CPosixHostEnvironment host;
    DWORD dwMajor = 0;
    DWORD dwMinor = 0;
    EXPECT_TRUE(host.GetVersion(&dwMajor, &dwMinor));
    EXPECT_EQ(dwMajor, 6u);
    EXPECT_EQ(dwMinor, 1u);

    CNoRemoteApi remoteApi;
    CEvent initEvent(true, false);
    RAPIINIT init{.cbSize = 12, .heRapiInit = &initEvent, .hrRapiInit = -1};
    EXPECT_NE(remoteApi.CeRapiInitEx(&init), 0);
    // The event was created unsignalled; a failed init must leave it that way.
    EXPECT_FALSE(initEvent.IsSignalled());
}

// Each host call is checked on a case that works and on one that must fail.
TEST(PosixHostEnvironment, EnvironmentDirectoryFreeSpaceAndDelete)
{
    CPosixHostEnvironment host;
    setenv("VUQ_HOST_TEST", "value", 1);
    char szBuf[16];
    EXPECT_TRUE(host.GetEnvironment("VUQ_HOST_TEST", szBuf, sizeof(szBuf)));
    EXPECT_STREQ(szBuf, "value");
    // "value" needs 6 bytes with its terminator, so a 5-byte buffer must fail rather than return a
    // cut-off string.
    EXPECT_FALSE(host.GetEnvironment("VUQ_HOST_TEST", szBuf, 5));   // no room for the terminator
    unsetenv("VUQ_HOST_TEST");
    EXPECT_FALSE(host.GetEnvironment("VUQ_HOST_TEST", szBuf, sizeof(szBuf)));

    char szTemplate[] = "/tmp/vuq_dir_XXXXXX";
    fs::path folder = mkdtemp(szTemplate);
    char szSaved[4096];
    // The working directory is saved first so that the relative name "file.bin" resolves inside
    // the temporary folder, and so the process goes back to its old directory before the folder is
    // removed.
    ASSERT_TRUE(host.GetCurrentDir(szSaved, sizeof(szSaved)));
    ASSERT_TRUE(host.SetCurrentDir(folder.c_str()));
    std::ofstream("file.bin") << "x";
    EXPECT_TRUE(host.DeleteFile("file.bin"));
    EXPECT_FALSE(host.DeleteFile("file.bin"));
    // The second delete fails, and the last-error code holds the plain errno value ENOENT.
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ENOENT));
    EXPECT_TRUE(host.SetCurrentDir(szSaved));
    // Changing to a missing folder must fail.
    EXPECT_FALSE(host.SetCurrentDir((folder / "none").c_str()));

    QWORD qwFree = 0;
    EXPECT_TRUE(host.GetFreeSpace(folder.c_str(), &qwFree));
    EXPECT_GT(qwFree, 0u);
    // Free space for a path that does not exist fails rather than reporting the space of a parent.
    EXPECT_FALSE(host.GetFreeSpace((folder / "none").c_str(), &qwFree));
    fs::remove_all(folder);
}
