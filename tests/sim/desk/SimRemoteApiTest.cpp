// The virtual handset's remote-API side and the agent's wait for the sync link.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/desk/SimHost.h"
#include "sim/desk/SimRemoteApi.h"

namespace
{
// True only when CeRapiInitEx returns 0 and the event is already signalled on return, so a
// connection that completes later counts as a failure here.
bool Connect(CSimRemoteApi& remoteApi)
{
    CEvent initEvent(true, false);
    RAPIINIT init{.cbSize = 12, .heRapiInit = &initEvent, .hrRapiInit = -1};
    return remoteApi.CeRapiInitEx(&init) == 0 && initEvent.IsSignalled();
}
}

TEST(SimRemoteApi, FileStoreCreatesAlwaysOrKeeps)
{
    CSimRemoteApi remoteApi;
    ASSERT_TRUE(Connect(remoteApi));
    remoteApi.PutFile("a.bin", {1, 2, 3, 4});

    // The file was put as "a.bin" and is opened as "A.BIN", so names match without regard to case.
    CE_HANDLE hFile = remoteApi.CeCreateFile("A.BIN", CE_GENERIC_WRITE, 0, CE_OPEN_ALWAYS, 0);
    ASSERT_NE(hFile, CE_INVALID_HANDLE);
    BYTE byNine = 9;
    DWORD dwWritten = 0;
    EXPECT_TRUE(remoteApi.CeWriteFile(hFile, &byNine, 1, &dwWritten));
    EXPECT_TRUE(remoteApi.CeCloseHandle(hFile));
    // CE_OPEN_ALWAYS keeps the existing content and writes from the start, so one byte of 9 turns
    // {1,2,3,4} into {9,2,3,4}.
    EXPECT_EQ(remoteApi.GetFile("a.bin"), (std::vector<BYTE>{9, 2, 3, 4}));

    hFile = remoteApi.CeCreateFile("a.bin", CE_GENERIC_WRITE, 0, CE_CREATE_ALWAYS, 0);
    EXPECT_TRUE(remoteApi.CeCloseHandle(hFile));
    // CE_CREATE_ALWAYS empties an existing file even when nothing is written before the close.
    EXPECT_TRUE(remoteApi.GetFile("a.bin").empty());

    // Nothing works once the connection is ended.
    remoteApi.CeRapiUninit();
    // After CeRapiUninit, file creation returns the invalid handle and process start fails.
    EXPECT_EQ(remoteApi.CeCreateFile("b.bin", CE_GENERIC_WRITE, 0, CE_CREATE_ALWAYS, 0), CE_INVALID_HANDLE);
    EXPECT_FALSE(remoteApi.CeCreateProcess("a.bin", nullptr));
}

TEST(SimRemoteApi, VersionValuesAreUtf16Texts)
{
    CSimRemoteApi remoteApi;
    ASSERT_TRUE(Connect(remoteApi));
    remoteApi.SetRegistryText("RomVer", "1.2");
    CE_HKEY hKey = 0;
    ASSERT_EQ(remoteApi.CeRegOpenKeyEx(CE_HKEY_LOCAL_MACHINE, "ControlPanel\\DeviceInfo", &hKey), CE_ERROR_SUCCESS);
    BYTE data[64];
    DWORD dwType = 0;
    DWORD cbData = 4;
    // "1.2" is three UTF-16 units plus a terminator, 4 × 2 = 8 bytes, so a 4-byte buffer gets the
    // more-data result and cbData is set to the 8 needed.
    EXPECT_EQ(remoteApi.CeRegQueryValueEx(hKey, "RomVer", &dwType, data, &cbData), SIM_CE_ERROR_MORE_DATA);
    EXPECT_EQ(cbData, 8u);
    cbData = sizeof(data);
    ASSERT_EQ(remoteApi.CeRegQueryValueEx(hKey, "RomVer", &dwType, data, &cbData), CE_ERROR_SUCCESS);
    EXPECT_EQ(dwType, CE_REG_SZ);
    // Each character is followed by a zero byte, and the text ends in a two-byte null.
    EXPECT_EQ(std::vector<BYTE>(data, data + cbData), (std::vector<BYTE>{'1', 0, '.', 0, '2', 0, 0, 0}));
    EXPECT_EQ(remoteApi.CeRegCloseKey(hKey), CE_ERROR_SUCCESS);
}

TEST(SimAgentStart, EntersTheDownloaderOnlyOnceTheSyncLinkIsFree)
{
    CClock clock(1000);
    CSimHost host(&clock);
    host.SetVersion(6, 0);
    host.StartSyncSoftware();
    std::atomic<int> nEntered{0};
    // The callback counts how many times the agent enters the downloader.
    CSimAgentStart agent(&host, &clock, [&nEntered] { ++nEntered; });
    CSimRemoteApi remoteApi;
    remoteApi.SetAgentStartHook(agent.Hook());
    remoteApi.PutFile("Tessik_Console.exe", {0x4D, 0x5A});
    ASSERT_TRUE(Connect(remoteApi));

    EXPECT_TRUE(remoteApi.CeCreateProcess("Tessik_Console.exe", nullptr));
    // The sync software was started, so the link is held and the agent does not enter within 30
    // ms.
    EXPECT_FALSE(agent.WaitEntered(30));
    EXPECT_EQ(nEntered.load(), 0);

    // The processes go, but the service still holds the link.
    host.Processes().StartProcess((std::string("\"") + SIM_MANAGER_PATH + "\" /quit").c_str());
    // Every process id below 2000 that opens is terminated.
    for (DWORD dwPid = 0; dwPid < 2000; ++dwPid)
    {
        PROCESS_HANDLE hProcess = host.Processes().OpenProcess(dwPid);
        if (hProcess != 0)
            host.Processes().TerminateProcess(hProcess, 0);
    }
    EXPECT_TRUE(host.IsSyncLinkHeld());
    EXPECT_FALSE(agent.WaitEntered(30));

    // Stopping the service is what frees the link, and the agent then enters exactly once.
    host.SetServiceState(SERVICE_STATE_STOPPED);
    EXPECT_FALSE(host.IsSyncLinkHeld());
    EXPECT_TRUE(agent.WaitEntered(5000));
    EXPECT_EQ(nEntered.load(), 1);
}

TEST(SimHost, ManagerStartsAndQuitsThroughItsCommandLines)
{
    CSimHost host;
    host.SetServicePresent(false);
    // With the service absent, the manager's command lines decide the processes, and its path is
    // the key's default value.
    host.SetRegistryText(SIM_MANAGER_KEY, nullptr, SIM_MANAGER_PATH);
    EXPECT_FALSE(host.IsSyncLinkHeld());
    // Starting the manager's path gives one wcesmgr.exe process, a manager event and a "DccMan
    // Class" window; "/quit" removes the process and the event.
    EXPECT_TRUE(host.Processes().StartProcess(SIM_MANAGER_PATH));
    EXPECT_EQ(host.CountProcesses("wcesmgr.exe"), 1);
    EXPECT_TRUE(host.HasManagerEvent());
    EXPECT_TRUE(host.HasWindow("DccMan Class"));
    EXPECT_TRUE(host.Processes().StartProcess((std::string("\"") + SIM_MANAGER_PATH + "\" /quit").c_str()));
    EXPECT_EQ(host.CountProcesses("wcesmgr.exe"), 0);
    EXPECT_FALSE(host.HasManagerEvent());
    // The comm process stays until it is terminated.
    EXPECT_TRUE(host.IsSyncLinkHeld());
    // Registry keys are found under either spelling.
    REG_KEY hKey = 0;
    EXPECT_EQ(
        host.Registry().RegOpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WCESMGR.EXE", &hKey),
        REG_RESULT_SUCCESS);
    char szPath[260];
    // The null value name reads the default value written at setup.
    EXPECT_EQ(host.Registry().RegQueryText(hKey, nullptr, szPath, sizeof(szPath)), REG_RESULT_SUCCESS);
    EXPECT_STREQ(szPath, SIM_MANAGER_PATH);
    host.Registry().RegCloseKey(hKey);
}
