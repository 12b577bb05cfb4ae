// The Windows port driver on the devices Wine provides: files and named pipes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/LastError.h"
#include "platform/win32/Win32PortDriver.h"
#include "platform/win32/Win32SystemHeaders.h"
#include "platform/win32/Win32Text.h"

namespace
{
// The system message table's text of a code, read here independently of the code
// under test.
std::string SystemText(DWORD dwError)
{
    // FormatMessageW writes at most 512 wide characters. When the system has no text for the code
    // it returns 0, so szText stays zeroed and the result is the empty string.
    wchar_t szText[512] = {};
    WIN_DWORD dwLen = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0,
                                     szText, 512, nullptr);
    // The system's text ends in a line break and sometimes a blank. These are cut off from the
    // end, so the result can be compared with GetLastErrorText, which the tests expect in this
    // trimmed form.
    while (dwLen > 0 && (szText[dwLen - 1] == L'\r' || szText[dwLen - 1] == L'\n' || szText[dwLen - 1] == L' '))
        szText[--dwLen] = L'\0';
    return WideToUtf8(szText);
}

// Milliseconds on the steady clock, which moves only forward. A change to the wall clock cannot
// shorten or stretch the timings the tests check.
long long MsSince(std::chrono::steady_clock::time_point tpStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart).count();
}

// The process id separates concurrent test runs, and the counter separates calls within one run,
// so no two files or pipes share a name; for example "vuq-port-1200-3". The counter is atomic so
// calls from several threads still get distinct numbers.
std::string UniqueName(const char* pszKind)
{
    static std::atomic<int> s_nNext{0};
    return std::string(pszKind) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_nNext);
}

// A file in the temporary folder, removed at the end.
class CTempFile
{
public:
    // Creates the file, or empties it if it exists, then writes the content and closes it. The
    // driver under test therefore opens an existing file that no other handle holds.
    explicit CTempFile(const std::string& strContent)
    {
        char szDir[MAX_PATH];
        GetTempPathA(MAX_PATH, szDir);
        m_strPath = std::string(szDir) + UniqueName("vuq-port") + ".bin";
        HANDLE hFile = CreateFileA(m_strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        WIN_DWORD dwWritten = 0;
        WriteFile(hFile, strContent.data(), static_cast<DWORD>(strContent.size()), &dwWritten, nullptr);
        CloseHandle(hFile);
    }
    // Deletion happens when the object goes out of scope, which in these tests is after the driver
    // has closed its port.
    ~CTempFile() { DeleteFileA(m_strPath.c_str()); }
    // Copying is refused so that exactly one object deletes the file.
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    const char* Path() const { return m_strPath.c_str(); }
    // Reads the file back in 256-byte pieces. A ReadFile that succeeds with 0 bytes marks the end
    // of the file and stops the loop.
    std::string Content() const
    {
        std::string strContent;
        // The sharing flags let this read open succeed even while another handle has the file open
        // for writing.
        HANDLE hFile = CreateFileA(m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        char szBuf[256];
        WIN_DWORD dwRead = 0;
        while (ReadFile(hFile, szBuf, sizeof(szBuf), &dwRead, nullptr) && dwRead > 0)
            strContent.append(szBuf, dwRead);
        CloseHandle(hFile);
        return strContent;
    }

private:
    std::string m_strPath;
};

// The server end of a named pipe with one instance: the handset's side of a port.
// dwBufferSize is the pipe's buffer in each direction.
class CPipeServer
{
public:
    // The 1 in CreateNamedPipeA allows a single instance. Once a client holds it, another client's
    // open fails with ERROR_PIPE_BUSY, and AnOpenDeviceIsHeldExclusively relies on that. A small
    // dwBufferSize makes a writer block as soon as the pipe is full.
    explicit CPipeServer(DWORD dwBufferSize = 4096)
        : m_strName("\\\\.\\pipe\\" + UniqueName("vuq-port")),
          m_hPipe(CreateNamedPipeA(m_strName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   1, dwBufferSize, dwBufferSize, 0, nullptr))
    {
    }
    ~CPipeServer() { Disconnect(); }
    CPipeServer(const CPipeServer&) = delete;
    CPipeServer& operator=(const CPipeServer&) = delete;

    bool IsValid() const { return m_hPipe != INVALID_HANDLE_VALUE; }
    const char* Name() const { return m_strName.c_str(); }
    // Takes the client that has opened the pipe.
    bool Accept() { return ConnectNamedPipe(m_hPipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }
    // With PIPE_WAIT the write blocks until the pipe has taken the bytes. It counts as a success
    // only when every byte was written.
    bool Send(const std::string& strBytes)
    {
        WIN_DWORD dwWritten = 0;
        return WriteFile(m_hPipe, strBytes.data(), static_cast<DWORD>(strBytes.size()), &dwWritten, nullptr) &&
               dwWritten == strBytes.size();
    }
    // Reads until nBytes have come or the client has gone.
    std::string Receive(size_t nBytes)
    {
        std::string strBytes;
        char szBuf[4096];
        WIN_DWORD dwRead = 0;
        // Each ReadFile takes up to 4096 bytes. The loop stops once nBytes have been gathered or
        // when ReadFile fails, as it does after the client closes its end. The result can run past
        // nBytes if the client sent more.
        while (strBytes.size() < nBytes && ReadFile(m_hPipe, szBuf, sizeof(szBuf), &dwRead, nullptr))
            strBytes.append(szBuf, dwRead);
        return strBytes;
    }
    // Closing the server handle is what the client sees as the other end having gone. The handle
    // is then marked invalid, so the destructor's call does not close it a second time.
    void Disconnect()
    {
        if (m_hPipe != INVALID_HANDLE_VALUE)
            CloseHandle(m_hPipe);
        m_hPipe = INVALID_HANDLE_VALUE;
    }

private:
    std::string m_strName;
    HANDLE m_hPipe;
};

// A port opened on a fresh pipe, closed at the end.
class PipePortFixture : public ::testing::Test
{
protected:
    // The pipe must exist before Open, because a client can only open a pipe that has a free
    // instance. When Accept runs after the client has connected, ConnectNamedPipe fails with
    // ERROR_PIPE_CONNECTED, and Accept counts that as success.
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.IsValid());
        m_hPort = m_Driver.Open(m_Server.Name());
        ASSERT_NE(m_hPort, INVALID_PORT) << GetLastErrorText();
        ASSERT_TRUE(m_Server.Accept());
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, so the port may never have
        // been opened.
        if (m_hPort != INVALID_PORT)
            m_Driver.Close(m_hPort);
    }

    // The constructor argument is the driver's write time limit in milliseconds, as
    // WriteThatCannotGoOutFailsAtTheWriteLimit shows with LIMIT_MS.
    CWin32PortDriver m_Driver{500};
    CPipeServer m_Server;
    PORT_HANDLE m_hPort = INVALID_PORT;
};
}

TEST(Win32PortDriver, AnOpenDeviceIsHeldExclusively)
{
    CWin32PortDriver driver;
    CTempFile file("abc");
    CPipeServer server;
    ASSERT_TRUE(server.IsValid());
    struct CASE
    {
        const char* pszWhat;
        const char* pszName;
        DWORD dwSecondOpenError;
    };
    // The test expects the driver's open to keep the device to itself. A second open of a file
    // therefore fails with ERROR_SHARING_VIOLATION, and a second open of the single-instance pipe
    // fails with ERROR_PIPE_BUSY.
    const CASE CASES[] = {
        {"file", file.Path(), ERROR_SHARING_VIOLATION},
        {"pipe", server.Name(), ERROR_PIPE_BUSY},
    };
    for (const CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszWhat);
        PORT_HANDLE hPort = driver.Open(c.pszName);
        ASSERT_NE(hPort, INVALID_PORT) << GetLastErrorText();

        // The refused second open must set both the last-error code and that code's system text.
        EXPECT_EQ(driver.Open(c.pszName), INVALID_PORT);
        EXPECT_EQ(GetLastErrorCode(), c.dwSecondOpenError);
        EXPECT_EQ(GetLastErrorText(), SystemText(c.dwSecondOpenError));

        // Another program's open, which asks for sharing, is refused as well.
        HANDLE hOther = CreateFileA(c.pszName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        // If the open wrongly succeeds, its handle is closed so that the later cases and the
        // reopen below are not blocked.
        EXPECT_EQ(hOther, INVALID_HANDLE_VALUE);
        if (hOther != INVALID_HANDLE_VALUE)
            CloseHandle(hOther);
        // Closing within the loop frees the file, so the reopen after the loop can show the
        // exclusive hold has ended.
        driver.Close(hPort);
    }
    // Once closed, the file is free again.
    PORT_HANDLE hPort = driver.Open(file.Path());
    EXPECT_NE(hPort, INVALID_PORT);
    driver.Close(hPort);
}

TEST(Win32PortDriver, OpenOfAMissingDeviceGivesTheSystemsError)
{
    CWin32PortDriver driver;
    // The four names are a device path with no device behind it, a path inside a missing folder, a
    // pipe nobody serves, and an empty name. The test does not fix which error each one gives.
    const char* NAMES[] = {"\\\\.\\wceusbsh009", "C:\\vuq-no-such-folder\\port", "\\\\.\\pipe\\vuq-no-such-pipe", ""};
    for (const char* pszName : NAMES)
    {
        SCOPED_TRACE(pszName);
        // The code is cleared first, so a nonzero code afterwards must have been set by the failed
        // Open and cannot be left over from an earlier call.
        SetLastErrorCode(0);
        EXPECT_EQ(driver.Open(pszName), INVALID_PORT);
        EXPECT_NE(GetLastErrorCode(), 0u);
        EXPECT_EQ(GetLastErrorText(), SystemText(GetLastErrorCode()));
        // Each of these codes must have a system message, because an empty text would fail this
        // check.
        EXPECT_NE(std::string(GetLastErrorText()), "");
    }
}

TEST(Win32PortDriver, FileIsReadAndWrittenAtOnePositionAndItsEndReadsNothingAtOnce)
{
    CWin32PortDriver driver;
    CTempFile file("abcdef");
    PORT_HANDLE hPort = driver.Open(file.Path());
    ASSERT_NE(hPort, INVALID_PORT) << GetLastErrorText();

    BYTE buf[16] = {};
    DWORD dwRead = 0;
    // Reading 4 of the 6 bytes leaves the position at 4. The following write of "XY" therefore
    // replaces "ef" instead of going to the end.
    ASSERT_TRUE(driver.Read(hPort, buf, 4, &dwRead));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dwRead), "abcd");
    DWORD dwWritten = 0;
    ASSERT_TRUE(driver.Write(hPort, reinterpret_cast<const BYTE*>("XY"), 2, &dwWritten));
    EXPECT_EQ(dwWritten, 2u);

    // Position 6 is now the end of the file. The read must succeed with 0 bytes and return well
    // within a second, even though the port's default read timeouts include a 100 ms constant.
    auto tpStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver.Read(hPort, buf, sizeof(buf), &dwRead));
    EXPECT_EQ(dwRead, 0u) << "the end of the file";
    EXPECT_LT(MsSince(tpStart), 1000) << "a file at its end does not wait";
    driver.Close(hPort);
    // After Close the file holds "abcdXY", the original 6 bytes with the last two overwritten.
    EXPECT_EQ(file.Content(), "abcdXY");
}

TEST_F(PipePortFixture, QuietReadReturnsEmptyAfterItsTimeout)
{
    struct CASE
    {
        DWORD dwConstant;
        long long llAtLeastMs;
    };
    // Each case pairs a total-timeout constant with the least time the read must take. Each bound
    // sits 10 ms below the expected wait to allow for timer granularity. A constant of 0 is still
    // expected to wait about 100 ms.
    const CASE CASES[] = {{0, 90}, {100, 90}, {400, 390}};
    for (const CASE& c : CASES)
    {
        SCOPED_TRACE(c.dwConstant);
        // With the interval set to all ones and the multiplier to 0, these tests expect a read to
        // return whatever has arrived. On a quiet pipe it waits up to the constant and then
        // succeeds with 0 bytes.
        PORT_TIMEOUTS timeouts{.ReadIntervalTimeout = 0xFFFFFFFFu,
                               .ReadTotalTimeoutMultiplier = 0,
                               .ReadTotalTimeoutConstant = c.dwConstant};
        ASSERT_TRUE(m_Driver.SetTimeouts(m_hPort, &timeouts));
        BYTE buf[16];
        // Setting the count to 99 first shows that Read itself wrote 0 and did not just leave the
        // value alone.
        DWORD dwRead = 99;
        auto tpStart = std::chrono::steady_clock::now();
        EXPECT_TRUE(m_Driver.Read(m_hPort, buf, sizeof(buf), &dwRead)) << GetLastErrorText();
        long long llElapsed = MsSince(tpStart);
        EXPECT_EQ(dwRead, 0u);
        EXPECT_GE(llElapsed, c.llAtLeastMs);
        // The upper bound is generous so a slow host does not fail the test. It still catches a
        // read that waits without end.
        EXPECT_LT(llElapsed, c.llAtLeastMs + 3000);
    }
}

TEST_F(PipePortFixture, ReadReturnsWhatHasArrivedWithoutWaitingForMore)
{
    // A constant of 10000 ms would be the longest possible wait. The 5000 ms bounds below show
    // that each read returned as soon as data was there.
    PORT_TIMEOUTS timeouts{.ReadIntervalTimeout = 0xFFFFFFFFu,
                           .ReadTotalTimeoutMultiplier = 0,
                           .ReadTotalTimeoutConstant = 10000};
    ASSERT_TRUE(m_Driver.SetTimeouts(m_hPort, &timeouts));
    // The 15 bytes fit in the pipe's 4096-byte buffer, so Send returns before any read, and the
    // read finds the bytes already waiting.
    ASSERT_TRUE(m_Server.Send("OS program ok!\n"));
    BYTE buf[64];
    DWORD dwRead = 0;
    auto tpStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_Driver.Read(m_hPort, buf, sizeof(buf), &dwRead));
    EXPECT_LT(MsSince(tpStart), 5000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dwRead), "OS program ok!\n");

    // A byte that comes while the read waits ends the wait.
    std::thread sender([this] {
        // The 200 ms delay lets the read below start waiting before the byte is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_Server.Send(".");
    });
    tpStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_Driver.Read(m_hPort, buf, sizeof(buf), &dwRead));
    // The thread is joined before buf is checked, so the sender has finished.
    sender.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dwRead), ".");
    EXPECT_LT(MsSince(tpStart), 5000);
}

TEST_F(PipePortFixture, ReadFailsOnceTheOtherEndHasGone)
{
    // Closing the server end leaves the driver's client handle connected to nothing.
    m_Server.Disconnect();
    BYTE buf[8];
    DWORD dwRead = 0;
    EXPECT_FALSE(m_Driver.Read(m_hPort, buf, sizeof(buf), &dwRead));
    EXPECT_EQ(dwRead, 0u);
    // The test accepts either code for a pipe whose server has closed.
    EXPECT_TRUE(GetLastErrorCode() == ERROR_BROKEN_PIPE || GetLastErrorCode() == ERROR_PIPE_NOT_CONNECTED)
        << GetLastErrorCode();
    EXPECT_EQ(GetLastErrorText(), SystemText(GetLastErrorCode()));
}

TEST_F(PipePortFixture, WriteSendsEveryByteToAReader)
{
    // 200000 bytes is far more than the pipe's 4096-byte buffer, so the write can only finish
    // while the server reads. The pattern i*7 + i/256, cut to a byte, makes the bytes depend on
    // their position: i=1 gives 7, and i=256 gives 1793, whose low byte is 1. A lost or reordered
    // piece therefore breaks the comparison.
    std::string strFrame(200000, '\0');
    for (size_t i = 0; i < strFrame.size(); ++i)
        strFrame[i] = static_cast<char>(i * 7 + i / 256);
    std::string strReceived;
    // The reader runs on its own thread because the driver's Write blocks until the bytes are
    // taken. Without a reader the write would stop at the fixture's 500 ms limit.
    std::thread reader([&] { strReceived = m_Server.Receive(strFrame.size()); });
    DWORD dwWritten = 0;
    EXPECT_TRUE(m_Driver.Write(m_hPort, reinterpret_cast<const BYTE*>(strFrame.data()),
                               static_cast<DWORD>(strFrame.size()), &dwWritten))
        << GetLastErrorText();
    reader.join();
    EXPECT_EQ(dwWritten, strFrame.size());
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing two 200000-byte strings when
    // they differ.
    EXPECT_TRUE(strReceived == strFrame);
}

TEST(Win32PortDriver, WriteThatCannotGoOutFailsAtTheWriteLimit)
{
    // The other end never reads, and the pipe holds only a little.
    CPipeServer server(64);
    ASSERT_TRUE(server.IsValid());
    constexpr DWORD LIMIT_MS = 400;
    CWin32PortDriver driver(LIMIT_MS);
    PORT_HANDLE hPort = driver.Open(server.Name());
    ASSERT_NE(hPort, INVALID_PORT) << GetLastErrorText();
    ASSERT_TRUE(server.Accept());

    // With no reader, 65536 bytes cannot fit into a 64-byte pipe, so the write can only end at the
    // time limit.
    std::vector<BYTE> frame(65536, 0x5A);
    // Starting the count at 12345 shows that the failed Write still reports how many bytes went
    // out, which must be fewer than the whole frame.
    DWORD dwWritten = 12345;
    auto tpStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver.Write(hPort, frame.data(), static_cast<DWORD>(frame.size()), &dwWritten));
    long long llElapsed = MsSince(tpStart);
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(GetLastErrorText(), SystemText(ERROR_TIMEOUT));
    EXPECT_LT(dwWritten, frame.size());
    // The 20 ms below the limit allow for timer granularity.
    EXPECT_GE(llElapsed, LIMIT_MS - 20);
    EXPECT_LT(llElapsed, LIMIT_MS + 5000);
    driver.Close(hPort);
}

TEST(Win32PortDriver, TimeoutsAreKeptPerPortAndUnknownHandlesAreRefused)
{
    CWin32PortDriver driver;
    CTempFile fileA("a");
    CTempFile fileB("b");
    PORT_HANDLE hA = driver.Open(fileA.Path());
    PORT_HANDLE hB = driver.Open(fileB.Path());
    ASSERT_NE(hA, INVALID_PORT);
    ASSERT_NE(hB, INVALID_PORT);

    PORT_TIMEOUTS timeouts{};
    ASSERT_TRUE(driver.GetTimeouts(hA, &timeouts));
    // The timeouts every newly opened port starts with: an interval of all ones and a constant of
    // 100 ms.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 100u);
    // The multiplier is set to all ones as well, to show the values are stored and returned
    // exactly as given.
    PORT_TIMEOUTS set{.ReadIntervalTimeout = 0xFFFFFFFFu,
                      .ReadTotalTimeoutMultiplier = 0xFFFFFFFFu,
                      .ReadTotalTimeoutConstant = 250};
    ASSERT_TRUE(driver.SetTimeouts(hA, &set));
    ASSERT_TRUE(driver.GetTimeouts(hA, &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 250u);
    ASSERT_TRUE(driver.GetTimeouts(hB, &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 100u) << "the other port keeps its own";

    driver.Close(hA);
    BYTE buf[4];
    DWORD dwCount = 0;
    // The three handles are a port that has been closed, INVALID_PORT, and a value the driver
    // never handed out. All four calls must refuse each one. Only the code left by the last call,
    // Write, is checked.
    const PORT_HANDLE UNKNOWN[] = {hA, INVALID_PORT, 0x1234};
    for (PORT_HANDLE hPort : UNKNOWN)
    {
        EXPECT_FALSE(driver.GetTimeouts(hPort, &timeouts));
        EXPECT_FALSE(driver.SetTimeouts(hPort, &set));
        EXPECT_FALSE(driver.Read(hPort, buf, sizeof(buf), &dwCount));
        EXPECT_FALSE(driver.Write(hPort, buf, sizeof(buf), &dwCount));
        EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    driver.Close(hB);
}
