// The WinUSB loader against the test "WinUsb.dll" libraries in the folders the tests
// give it (beside this program: pipes in memory behind the documented entry points),
// one without any library, the system folder it takes by default, and the link's bulk
// path over them on a 6.0 host.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/LastError.h"
#include "image/OSUtil.h"
#include "link/Downloader.h"
#include "platform/Platform.h"
#include "platform/win32/Win32PortDriver.h"
#include "platform/win32/Win32SystemHeaders.h"
#include "platform/win32/Win32Text.h"
#include "platform/win32/WinUsbBulk.h"
#include "testsupport/RecordingMessageBox.h"
#include "testsupport/VersionHost.h"
#include "testsupport/win32/TestWinUsbExports.h"

namespace
{
// The write time limit given both to the loader and to the port driver; it shows up as the out
// pipe's "timeout 400" policy in the call log and bounds the stalled write.
constexpr DWORD WRITE_LIMIT_MS = 400;

// The module's full path cut before its last backslash or slash; nullptr names this program's own
// executable, so FolderOf(nullptr) is the folder the tests run from.
std::wstring FolderOf(HMODULE hModule)
{
    wchar_t szPath[MAX_PATH] = {};
    GetModuleFileNameW(hModule, szPath, MAX_PATH);
    std::wstring strPath = szPath;
    return strPath.substr(0, strPath.find_last_of(L"\\/"));
}

// A path beside this program, UTF-8.
std::string BesideProgram(const char* pszRelative)
{
    return WideToUtf8(FolderOf(nullptr).c_str()) + "\\" + pszRelative;
}

// This program's folder, UTF-8: where the test library lies.
std::string ProgramFolder()
{
    return WideToUtf8(FolderOf(nullptr).c_str());
}

// The test library's full path beside this program.
std::wstring TestLibraryPath()
{
    return FolderOf(nullptr) + L"\\WinUsb.dll";
}

// Whole milliseconds since tpStart on the steady clock, truncated, for the timing bounds below.
long long MsSince(std::chrono::steady_clock::time_point tpStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart).count();
}

// The test library loaded from this program's folder, a fresh device, and a device file opened by
// the port driver for the interface to be made on.
class WinUsbFixture : public ::testing::Test
{
protected:
    // The loader is loaded first from this program's folder, so the WinUsb.dll already in memory
    // is the one beside the program when the test takes its own reference below.
    void SetUp() override
    {
        ASSERT_TRUE(m_Bulk.Load()) << GetLastErrorText();
        // A reference of the test's own: the link unloads the library at its end, and
        // the test reads the device afterwards.
        m_hLibrary = LoadLibraryW(TestLibraryPath().c_str());
        ASSERT_NE(m_hLibrary, nullptr);
        // Each control export is copied into its typed pointer; one left null means the WinUsb.dll
        // that was loaded lacks the test entry points, which the assertion below reports.
        Resolve("VuqTestWinUsb_Reset", &m_pfnReset);
        Resolve("VuqTestWinUsb_SetPipes", &m_pfnSetPipes);
        Resolve("VuqTestWinUsb_QueueIn", &m_pfnQueueIn);
        Resolve("VuqTestWinUsb_Written", &m_pfnWritten);
        Resolve("VuqTestWinUsb_SetWritesStall", &m_pfnSetWritesStall);
        Resolve("VuqTestWinUsb_Calls", &m_pfnCalls);
        Resolve("VuqTestWinUsb_Device", &m_pfnDevice);
        ASSERT_TRUE(m_pfnReset && m_pfnSetPipes && m_pfnQueueIn && m_pfnWritten && m_pfnSetWritesStall &&
                    m_pfnCalls && m_pfnDevice)
            << "the test library beside the program, not another WinUsb.dll";
        // The call logs below are compared from their first line, so the library's state is reset
        // here before each test makes its own calls.
        m_pfnReset();

        char szDir[MAX_PATH];
        GetTempPathA(MAX_PATH, szDir);
        // The device file is named by process id in the temp folder and created empty, then closed
        // at once so the port driver can open it itself; TearDown deletes it.
        m_strDevice = std::string(szDir) + "vuq-winusb-" + std::to_string(GetCurrentProcessId()) + ".dev";
        HANDLE hFile = CreateFileA(m_strDevice.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(hFile);
    }
    void TearDown() override
    {
        // Stalled writes are turned off again so the next test starts with writes that complete;
        // the check covers a SetUp that failed before resolving.
        if (m_pfnSetWritesStall != nullptr)
            m_pfnSetWritesStall(FALSE);
        DeleteFileA(m_strDevice.c_str());
        if (m_hLibrary != nullptr)
            FreeLibrary(m_hLibrary);
    }

    template <typename PFN>
    void Resolve(const char* pszName, PFN* ppfn)
    {
        // A missing export gives nullptr, which memcpy carries into the typed pointer unchanged.
        FARPROC pfnFound = GetProcAddress(m_hLibrary, pszName);
        std::memcpy(ppfn, &pfnFound, sizeof(*ppfn));
    }
    std::string Calls()
    {
        // The library's log of calls, one entry point per line, written into a 4096-byte buffer.
        char szCalls[4096];
        m_pfnCalls(szCalls, sizeof(szCalls));
        return szCalls;
    }
    std::vector<BYTE> Written(UCHAR bPipeId)
    {
        // Room for 65536 bytes, cut down to the count the library reports written on that pipe, in
        // the order the writes came.
        std::vector<BYTE> data(65536);
        data.resize(static_cast<size_t>(m_pfnWritten(bPipeId, data.data(), static_cast<int>(data.size()))));
        return data;
    }
    void QueueIn(const std::string& strTransfer)
    {
        // One queued IN transfer of exactly the string's bytes; no terminating zero is sent.
        m_pfnQueueIn(reinterpret_cast<const BYTE*>(strTransfer.data()), static_cast<int>(strTransfer.size()));
    }

    CWinUsbBulk m_Bulk{ProgramFolder().c_str(), WRITE_LIMIT_MS};
    CWin32PortDriver m_Driver{WRITE_LIMIT_MS};
    HMODULE m_hLibrary = nullptr;
    std::string m_strDevice;
    PFN_VUQ_TEST_WINUSB_RESET m_pfnReset = nullptr;
    PFN_VUQ_TEST_WINUSB_SET_PIPES m_pfnSetPipes = nullptr;
    PFN_VUQ_TEST_WINUSB_QUEUE_IN m_pfnQueueIn = nullptr;
    PFN_VUQ_TEST_WINUSB_WRITTEN m_pfnWritten = nullptr;
    PFN_VUQ_TEST_WINUSB_SET_WRITES_STALL m_pfnSetWritesStall = nullptr;
    PFN_VUQ_TEST_WINUSB_CALLS m_pfnCalls = nullptr;
    PFN_VUQ_TEST_WINUSB_DEVICE m_pfnDevice = nullptr;
};
}

TEST_F(WinUsbFixture, LibraryIsLoadedFromTheGivenFolderWithItsSevenEntryPoints)
{
    // The library really came from the program's folder, not from a search path.
    EXPECT_EQ(FolderOf(m_hLibrary), FolderOf(nullptr));
    // Every index from 0 to BULK_ENTRY_POINT_COUNT - 1 resolves, and the indexes just past each
    // end are refused.
    for (int nEntry = 0; nEntry < BULK_ENTRY_POINT_COUNT; ++nEntry)
        EXPECT_TRUE(m_Bulk.Resolve(nEntry)) << nEntry;
    EXPECT_FALSE(m_Bulk.Resolve(BULK_ENTRY_POINT_COUNT));
    EXPECT_FALSE(m_Bulk.Resolve(-1));
    EXPECT_TRUE(m_Bulk.Load()) << "a second load keeps the library";
}

TEST_F(WinUsbFixture, InterfaceOnThePortsDeviceListsItsSettingsAndPipes)
{
    // Each record is type, endpoint address, maximum packet size and interval; 0x81 has the IN
    // direction bit set and 0x02 is an OUT endpoint.
    const WINUSB_PIPE_INFORMATION_RECORD PIPES[] = {
        {PIPE_TYPE_BULK, 0x81, 512, 0}, {PIPE_TYPE_INTERRUPT, 0x83, 16, 4}, {PIPE_TYPE_BULK, 0x02, 64, 0}};
    m_pfnSetPipes(PIPES, 3);
    PORT_HANDLE hPort = m_Driver.Open(m_strDevice.c_str());
    ASSERT_NE(hPort, INVALID_PORT) << GetLastErrorText();
    BULK_HANDLE hUsb = nullptr;
    ASSERT_TRUE(m_Bulk.Initialize(hPort, &hUsb)) << GetLastErrorText();
    // The device handle the library received at Initialize is the port's own file handle.
    EXPECT_EQ(reinterpret_cast<PORT_HANDLE>(m_pfnDevice()), hPort) << "the port's own file handle";

    USB_INTERFACE_DESCRIPTOR descriptor{};
    ASSERT_TRUE(m_Bulk.QueryInterfaceSettings(hUsb, 0, &descriptor));
    // 9 and 4 are the standard USB interface descriptor length and type, and the three endpoints
    // are the three pipes set above.
    EXPECT_EQ(descriptor.bLength, 9);
    EXPECT_EQ(descriptor.bDescriptorType, 4);
    EXPECT_EQ(descriptor.bNumEndpoints, 3);
    EXPECT_EQ(descriptor.bInterfaceClass, 0xFF);
    EXPECT_EQ(descriptor.bInterfaceSubClass, 0x42);
    EXPECT_EQ(descriptor.bInterfaceProtocol, 0x01);
    EXPECT_EQ(descriptor.iInterface, 3);
    // The interface has only alternate setting 0, so setting 1 reports ERROR_NO_MORE_ITEMS.
    EXPECT_FALSE(m_Bulk.QueryInterfaceSettings(hUsb, 1, &descriptor));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    // Pipes come back by index in the order they were set.
    for (BYTE bIndex = 0; bIndex < 3; ++bIndex)
    {
        SCOPED_TRACE(bIndex);
        WINUSB_PIPE_INFORMATION pipe{};
        ASSERT_TRUE(m_Bulk.QueryPipe(hUsb, 0, bIndex, &pipe));
        EXPECT_EQ(pipe.PipeType, PIPES[bIndex].PipeType);
        EXPECT_EQ(pipe.PipeId, PIPES[bIndex].PipeId);
        EXPECT_EQ(pipe.MaximumPacketSize, PIPES[bIndex].MaximumPacketSize);
        EXPECT_EQ(pipe.Interval, PIPES[bIndex].Interval);
    }
    WINUSB_PIPE_INFORMATION pipe{};
    // Index 3 is one past the three pipes.
    EXPECT_FALSE(m_Bulk.QueryPipe(hUsb, 0, 3, &pipe));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    EXPECT_TRUE(m_Bulk.Free(hUsb));
    m_Driver.Close(hPort);
    // Queries leave no entry in the log, so only Initialize and Free are recorded.
    EXPECT_EQ(Calls(), "Initialize\nFree\n");
}

TEST_F(WinUsbFixture, WritesReadsAndFlushesGoThroughThePipesWithTheirTimeLimits)
{
    PORT_HANDLE hPort = m_Driver.Open(m_strDevice.c_str());
    ASSERT_NE(hPort, INVALID_PORT);
    BULK_HANDLE hUsb = nullptr;
    ASSERT_TRUE(m_Bulk.Initialize(hPort, &hUsb));

    const BYTE FRAME[] = {0x39, 0, 0, 0, 10, 0, 0, 0, 0x39, 0};
    DWORD dwDone = 0;
    // The same ten bytes go out whole, then only their first four; the pipe keeps both writes back
    // to back, 14 bytes in all.
    ASSERT_TRUE(m_Bulk.WritePipe(hUsb, 0x02, FRAME, sizeof(FRAME), &dwDone));
    EXPECT_EQ(dwDone, sizeof(FRAME));
    ASSERT_TRUE(m_Bulk.WritePipe(hUsb, 0x02, FRAME, 4, &dwDone));
    std::vector<BYTE> expected(FRAME, FRAME + sizeof(FRAME));
    expected.insert(expected.end(), FRAME, FRAME + 4);
    EXPECT_EQ(Written(0x02), expected);

    // A read smaller than the transfer leaves the rest for the next read; a flush
    // discards what the host holds.
    QueueIn("Reserved region ok.\n");
    QueueIn("OS program ok!\n");
    BYTE buf[64];
    ASSERT_TRUE(m_Bulk.ReadPipe(hUsb, 0x81, buf, 4, &dwDone));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dwDone), "Rese");
    ASSERT_TRUE(m_Bulk.ReadPipe(hUsb, 0x81, buf, 4, &dwDone));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dwDone), "rved");
    // The flush drops "region ok.\n", the unread rest of the first transfer, so the next read
    // returns the second transfer whole.
    ASSERT_TRUE(m_Bulk.FlushPipe(hUsb, 0x81));
    ASSERT_TRUE(m_Bulk.ReadPipe(hUsb, 0x81, buf, sizeof(buf), &dwDone));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dwDone), "OS program ok!\n");

    EXPECT_TRUE(m_Bulk.Free(hUsb));
    m_Driver.Close(hPort);
    // The write policy is set once, before the first write on 0x02, and the read policy of 100 ms
    // once, before the first use of 0x81; reads are not logged.
    EXPECT_EQ(Calls(), "Initialize\n"
                       "SetPipePolicy 0x02 timeout 400\n"
                       "WritePipe 0x02 10\n"
                       "WritePipe 0x02 4\n"
                       "SetPipePolicy 0x81 timeout 100\n"
                       "FlushPipe 0x81\n"
                       "Free\n");
}

TEST_F(WinUsbFixture, QuietReadReturnsEmptyAndAStalledWriteFailsAtTheLimit)
{
    PORT_HANDLE hPort = m_Driver.Open(m_strDevice.c_str());
    ASSERT_NE(hPort, INVALID_PORT);
    BULK_HANDLE hUsb = nullptr;
    ASSERT_TRUE(m_Bulk.Initialize(hPort, &hUsb));

    BYTE buf[16];
    // The 99 is there to show a quiet read sets the count to 0 rather than leaving it.
    DWORD dwDone = 99;
    auto tpStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_Bulk.ReadPipe(hUsb, 0x81, buf, sizeof(buf), &dwDone)) << GetLastErrorText();
    long long llElapsed = MsSince(tpStart);
    EXPECT_EQ(dwDone, 0u);
    // The 90 ms lower bound follows from the 100 ms read time-out set on pipe 0x81: the read
    // waited out its limit and still succeeded with nothing.
    EXPECT_GE(llElapsed, 90);
    EXPECT_LT(llElapsed, 3000);

    m_pfnSetWritesStall(TRUE);
    // 12288 bytes, the piece size the link itself writes in, as the last test's log shows.
    std::vector<BYTE> piece(12288, 0x11);
    tpStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_Bulk.WritePipe(hUsb, 0x02, piece.data(), static_cast<DWORD>(piece.size()), &dwDone));
    llElapsed = MsSince(tpStart);
    EXPECT_EQ(dwDone, 0u);
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_NE(std::string(GetLastErrorText()), "");
    // With WRITE_LIMIT_MS of 400 the stalled write must take from 380 to under 3400 ms, fail with
    // ERROR_SEM_TIMEOUT and report no bytes done.
    EXPECT_GE(llElapsed, WRITE_LIMIT_MS - 20);
    EXPECT_LT(llElapsed, WRITE_LIMIT_MS + 3000);

    EXPECT_TRUE(m_Bulk.Free(hUsb));
    m_Driver.Close(hPort);
}

TEST(WinUsbBulk, MissingEntryPointsAreNotResolvedAndTheirCallsFail)
{
    struct CASE
    {
        const char* pszLibrary;
        int nMissing;
    };
    // Each library beside the program lacks exactly one entry point; BesideProgram turns its name
    // into that folder's full path.
    const CASE CASES[] = {{"winusb-no-flush", BULK_FLUSH_PIPE}, {"winusb-no-query-pipe", BULK_QUERY_PIPE}};
    for (const CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszLibrary);
        CWinUsbBulk bulk(BesideProgram(c.pszLibrary).c_str());
        ASSERT_TRUE(bulk.Load()) << GetLastErrorText();
        for (int nEntry = 0; nEntry < BULK_ENTRY_POINT_COUNT; ++nEntry)
            EXPECT_EQ(bulk.Resolve(nEntry), nEntry != c.nMissing) << nEntry;
        // The missing entry point is refused before its arguments are looked at.
        WINUSB_PIPE_INFORMATION pipe{};
        // A null interface handle is passed on purpose: the failure must be ERROR_PROC_NOT_FOUND,
        // not an error about the handle.
        bool bCalled = c.nMissing == BULK_FLUSH_PIPE ? bulk.FlushPipe(nullptr, 0x81)
                                                     : bulk.QueryPipe(nullptr, 0, 0, &pipe);
        EXPECT_FALSE(bCalled);
        EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        // After Unload no entry point resolves, Initialize among them.
        bulk.Unload();
        EXPECT_FALSE(bulk.Resolve(BULK_INITIALIZE));
    }
}

TEST(WinUsbBulk, WithoutTheLibraryNothingLoadsAndNothingIsCalled)
{
    // A folder that does not exist: Load fails with ERROR_MOD_NOT_FOUND and sets a text for it.
    CWinUsbBulk bulk("C:\\vuq-no-such-folder");
    EXPECT_FALSE(bulk.Load());
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(std::string(GetLastErrorText()), "");
    EXPECT_FALSE(bulk.Resolve(BULK_INITIALIZE));
    BULK_HANDLE hUsb = nullptr;
    // Without a library Initialize also fails with ERROR_MOD_NOT_FOUND and leaves the handle null.
    EXPECT_FALSE(bulk.Initialize(0x40, &hUsb));
    EXPECT_EQ(hUsb, nullptr);
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The library is never taken from the program's folder or the current directory:
// by default it comes from the system folder (where Wine has a WinUSB of its own, and
// a Windows without WinUSB none), and a folder that is not a full path loads nothing,
// even when the current directory holds the test library.
TEST(WinUsbBulk, LibraryBesideTheProgramOrInTheCurrentDirectoryIsNotLoaded)
{
    wchar_t szCurrent[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, szCurrent);
    // With the program's folder as the current directory, any search of the current directory
    // would find the test library there.
    ASSERT_TRUE(SetCurrentDirectoryW(FolderOf(nullptr).c_str()));
    {
        CWinUsbBulk systemBulk;
        // The default loader uses the system folder; its result is not checked, since that folder
        // may hold no WinUSB, only that the test library's path stays unloaded.
        systemBulk.Load();
        EXPECT_EQ(GetModuleHandleW(TestLibraryPath().c_str()), nullptr) << "the test library beside the program";
        systemBulk.Unload();
    }
    for (const char* pszFolder : {"", ".", ".\\", "tests"})
    {
        SCOPED_TRACE(pszFolder);
        CWinUsbBulk bulk(pszFolder);
        // Each relative folder, the empty one included, fails with ERROR_MOD_NOT_FOUND and loads
        // no library from the current directory.
        EXPECT_FALSE(bulk.Load());
        EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        EXPECT_EQ(GetModuleHandleW(TestLibraryPath().c_str()), nullptr);
    }
    // The current directory is restored for the tests that follow.
    SetCurrentDirectoryW(szCurrent);
}

// The link's bulk path on a 6.0 host: the port driver opens the device file, the
// interface is made on it, a frame goes out in pieces and a reply line comes back.
TEST_F(WinUsbFixture, LinkSendsAFrameAndReadsAReplyOverWinUsb)
{
    CClock clock(10);
    CVersionHost vista(true, 6, 0);
    CRecordingMessageBox boxes;
    PlatformContext context;
    context.pClock = &clock;
    context.pPortDriver = &m_Driver;
    context.pBulkUsb = &m_Bulk;
    context.pHostVersion = &vista;
    context.pMessageBox = &boxes;
    {
        CDownloader link(context);
        // A 6.0 host is taken as OS_VISTA, and opening the link shows no message box.
        ASSERT_EQ(link.m_osVersion, OS_VISTA);
        EXPECT_TRUE(boxes.Texts().empty());
        link.AddUSB(m_strDevice.c_str());
        // No pipes are set in this test, so the library keeps the pipes it has after its reset;
        // from them OpenUSB took the bulk IN 0x81 with 512-byte packets and the bulk OUT 0x02.
        ASSERT_TRUE(link.OpenUSB(0)) << GetLastErrorText();
        const PortInfo& port = link.m_PortInfo[0];
        EXPECT_EQ(port.InPipeId, 0x81);
        EXPECT_EQ(port.OutPipeId, 0x02);
        EXPECT_EQ(port.InMaxPacketSize, 512u);
        EXPECT_EQ(reinterpret_cast<PORT_HANDLE>(m_pfnDevice()), port.hOut);

        // 12289 + 10 = 12299 bytes go out as one piece of 12288 and one of 11, as the call log
        // checks below.
        std::vector<BYTE> buf(12289 + 10, 0x01);
        COSUtil util;
        util.m_pBuf = buf.data();
        util.m_nBufLen = static_cast<DWORD>(buf.size());
        EXPECT_EQ(link.ProcessDownload(&util, 0, 0), DOWNLOAD_OK);
        // Comparing with buf after the call works because the link built the frame inside that
        // buffer, so what went out is the buffer's final contents.
        EXPECT_EQ(Written(0x02), buf) << "the frame as the link built it in place";

        QueueIn("Reserved region ok.\n");
        // The queued line is read back over pipe 0x81 and must be taken as the reply ID_RESERVEOK.
        EXPECT_TRUE(link.WaitAndProcessResponse(0, ID_RESERVEOK));

        link.ClosePort(0);
        // The device file is free again once the port is closed.
        PORT_HANDLE hAgain = m_Driver.Open(m_strDevice.c_str());
        EXPECT_NE(hAgain, INVALID_PORT);
        m_Driver.Close(hAgain);
    }
    // Only the log's start, the presence of a flush on 0x81 and Free as its last line are fixed;
    // the calls between are not checked.
    std::string strCalls = Calls();
    EXPECT_EQ(strCalls.substr(0, std::strlen("Initialize\nSetPipePolicy 0x02 timeout 400\nWritePipe 0x02 12288\n"
                                             "WritePipe 0x02 11\n")),
              "Initialize\nSetPipePolicy 0x02 timeout 400\nWritePipe 0x02 12288\nWritePipe 0x02 11\n");
    EXPECT_NE(strCalls.find("FlushPipe 0x81\n"), std::string::npos);
    EXPECT_EQ(strCalls.substr(strCalls.size() - 5), "Free\n");
}
