// The port driver of the tests. On its own it is an in-memory download port: it
// hands out unique handles, records every open, write and close, cuts what is
// written into frames (Command, Download Size, payload, checksum) and answers each
// complete frame with the reply bytes scripted for it. Reads hand out queued bytes
// one at a time; an empty queue (or a scripted silence) is a read that returns
// nothing, after the read time-out spent on the given clock (at once without a
// clock). Opens, single writes and every read can be made to fail.
//
// Given another driver, it passes every call through to that one instead of being
// the device, and still records and counts the calls, fails opens when told, and
// can make the first close slow.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/Types.h"
#include "platform/Clock.h"
#include "platform/PortDriver.h"

struct RECEIVED_FRAME
{
    DWORD dwCommand;
    DWORD dwSize;
    std::vector<BYTE> payload;
    WORD wChecksum;
    bool bChecksumOk;
};

struct WRITE_FAULT
{
    bool bOk;          // what Write returns
    DWORD dwWritten;   // how many bytes go out (at most the bytes given)
};

class CFakePortDriver : public IPortDriver
{
public:
    // The in-memory port; empty reads return at once.
    CFakePortDriver();
    // The in-memory port; an empty read spends its time-out on the clock.
    explicit CFakePortDriver(IClock& clock);
    // Every call passes through to driver.
    explicit CFakePortDriver(IPortDriver& driver);

    // ---- the in-memory port's replies
    // Reply bytes queued once frame nFrame (0-based, in order of completion) has been received.
    void ReplyAfterFrame(int nFrame, const std::string& strBytes);
    // Bytes queued at once.
    void QueueReply(const std::string& strBytes);
    // nCount reads that return nothing, queued at once.
    void QueueSilence(int nCount);
    void SetInitialTimeouts(const PORT_TIMEOUTS& timeouts);

    // ---- faults
    // Open attempts nFirst .. nFirst + nCount - 1 (0-based, counted from the start)
    // fail; nCount -1: all from nFirst on.
    void FailOpens(int nFirst, int nCount);
    // The next nCount open attempts fail (0: none, -1: all).
    void FailNextOpens(int nCount);
    // Write nWrite (0-based) of frame nFrame behaves as given.
    void FailWrite(int nFrame, int nWrite, WRITE_FAULT fault);
    // Write call nCall (0-based, counted from the start) behaves as given.
    void FailWriteCall(int nCall, WRITE_FAULT fault);
    // Every read fails at once, as on a port whose device is gone.
    void SetReadsFail(bool bFail);
    // The first close signals FirstCloseStarted() and then takes dwMs of real time
    // before the device is let go (the moment another thread's handle is still open).
    void DelayFirstClose(DWORD dwMs);
    CEvent& FirstCloseStarted() { return m_FirstCloseStarted; }
    // Called at every close, before the handle is closed.
    void OnClose(std::function<void(PORT_HANDLE)> onClose);

    PORT_HANDLE Open(const char* pszName) override;
    bool Read(PORT_HANDLE hPort, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead) override;
    bool Write(PORT_HANDLE hPort, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten) override;
    bool GetTimeouts(PORT_HANDLE hPort, PORT_TIMEOUTS* pTimeouts) override;
    bool SetTimeouts(PORT_HANDLE hPort, const PORT_TIMEOUTS* pTimeouts) override;
    void Close(PORT_HANDLE hPort) override;

    // ---- what happened
    std::vector<std::string> OpenNames();            // every open attempt
    int OpenCount();                                 // open attempts
    std::vector<DWORD> OpenTicks();                  // clock tick of every open attempt (0 without a clock)
    std::vector<PORT_HANDLE> ClosedHandles();        // every close, in order
    int OpenHandleCount();                           // handles of the in-memory port opened and not closed
    std::vector<DWORD> WriteSizes();                 // bytes given to every write call, in order
    std::vector<std::vector<BYTE>> WrittenPieces();  // bytes that went out at every write call
    void ClearWrites();                              // forgets the write calls so far
    std::vector<RECEIVED_FRAME> Frames();
    std::vector<std::vector<DWORD>> FrameWriteSizes();   // write sizes per completed frame
    int ReadCount();
    // Time-outs in force at each read call of the in-memory port.
    std::vector<PORT_TIMEOUTS> ReadTimeouts();
    PORT_TIMEOUTS CurrentTimeouts();
    size_t PendingReplyBytes();

private:
    bool OpenFails(int nAttempt) const;
    void TakeFrames();

    IClock* m_pClock = nullptr;
    IPortDriver* m_pInner = nullptr;
    std::mutex m_csState;
    std::deque<int> m_Queue;                         // a byte, or -1 for a read with nothing
    std::map<int, std::string> m_FrameReplies;
    std::map<std::pair<int, int>, WRITE_FAULT> m_WriteFaults;
    std::map<int, WRITE_FAULT> m_CallFaults;
    int m_nOpenFailFirst = 0;
    int m_nOpenFailCount = 0;
    int m_nOpenAttempts = 0;
    int m_nWriteCalls = 0;
    int m_nReads = 0;
    bool m_bReadsFail = false;
    PORT_HANDLE m_hNext = 100;
    std::set<PORT_HANDLE> m_Open;
    std::vector<std::string> m_OpenNames;
    std::vector<DWORD> m_OpenTicks;
    std::vector<PORT_HANDLE> m_Closed;
    std::vector<BYTE> m_Pending;                     // bytes of the frame being received
    std::vector<RECEIVED_FRAME> m_Frames;
    std::vector<DWORD> m_WriteSizes;
    std::vector<std::vector<BYTE>> m_WrittenPieces;
    std::vector<DWORD> m_CurrentFrameWrites;
    std::vector<std::vector<DWORD>> m_FrameWriteSizes;
    PORT_TIMEOUTS m_Timeouts{.ReadIntervalTimeout = 0, .ReadTotalTimeoutMultiplier = 0, .ReadTotalTimeoutConstant = 0};
    std::vector<PORT_TIMEOUTS> m_ReadTimeouts;
    std::atomic<DWORD> m_dwFirstCloseDelayMs{0};
    std::atomic<bool> m_bFirstClose{true};
    CEvent m_FirstCloseStarted{true, false};
    std::function<void(PORT_HANDLE)> m_OnClose;
};
