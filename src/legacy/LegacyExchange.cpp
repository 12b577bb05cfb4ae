/*
 * Carries the legacy update's traffic over one port transport. OpenPort wraps an opened port
 * handle in a CFileTransport. DownloadFromFile streams a stretch of a file out as one frame (head,
 * data, checksum bytes) in writes of fixed size, and SendClosingFrame writes a zero-filled frame
 * in one write. ReceiveReply reads the handset's answer byte by byte into lines. The two progress
 * bars are shared: the download moves them per write, while the reply wait re-ranges the step bar
 * from LENGTH lines and steps both bars on dots.
 */
#include "legacy/LegacyExchange.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/ByteOrder.h"
#include "common/Trace.h"
#include "link/FileTransport.h"
#include "res/Strings.h"

namespace
{
constexpr char DEVICE_LINK_CAPTION[] = "ERROR";

// Length of an open file, or -1 when it cannot be told. The position is left at the end.
long long FileLength(std::FILE* pFile)
{
    // A failed ftell gives -1, which DownloadFromFile treats as an unknown length and refuses.
    if (std::fseek(pFile, 0, SEEK_END) != 0)
        return -1;
    return static_cast<long long>(std::ftell(pFile));
}

void ShowSizeProblem(IProgressView* pView)
{
    if (pView != nullptr)
        pView->MessageBox(LoadLegacyString(IDS_LEGACY_BULK_SIZE_PROBLEM), DEVICE_LINK_CAPTION,
                          MB_STYLE_OK | MB_STYLE_ICONERROR);
}
}

void FormatLegacyPortName(char* pszBuf, size_t nLen, int nIndex)
{
    // The number follows the literal "00", so nIndex 1 gives \\.\wceusbsh001 and 12 would give
    // \\.\wceusbsh0012; snprintf cuts the name to fit nLen.
    std::snprintf(pszBuf, nLen, "\\\\.\\wceusbsh00%d", nIndex);
}

std::unique_ptr<ITransport> OpenPort(IPortDriver& port, IClock& clock, const char* pszName, PORT_HANDLE* phPort)
{
    // A null name counts as an open failure without calling the driver, so *phPort still receives
    // INVALID_PORT.
    PORT_HANDLE hPort = pszName != nullptr ? port.Open(pszName) : INVALID_PORT;
    if (phPort != nullptr)
        *phPort = hPort;
    if (hPort == INVALID_PORT)
        return nullptr;
    return std::make_unique<CFileTransport>(port, clock, hPort);
}

bool DownloadFromFile(ITransport* pTransport, std::FILE* pFile, DWORD dwOffset, DWORD dwLen, DWORD dwValue,
                      IProgressView* pView)
{
    // Either bar may be missing and every use below checks for null, so a null view runs the
    // download with no progress shown.
    IProgressBar* pOverall = pView != nullptr ? pView->GetBar(PROGRESS_BAR_OVERALL) : nullptr;
    IProgressBar* pStep = pView != nullptr ? pView->GetBar(PROGRESS_BAR_STEP) : nullptr;
    if (pStep != nullptr)
    {
        // The range is dwLen divided by the write size, rounded down (dwLen 30000 gives 2). It is
        // set before the file is checked, so the bar is reset even when the call then fails.
        pStep->SetRange(0, static_cast<int>(dwLen / LEGACY_WRITE_SIZE));
        pStep->SetPos(0);
    }
    if (pFile == nullptr)
        return false;

    // The position is taken before FileLength moves it to the end, so each later exit can put it
    // back.
    long nSavedPos = std::ftell(pFile);
    long long llFileLen = FileLength(pFile);
    // The frame length is worked out in 64 bits because the head stores it as a DWORD; the check
    // below refuses any dwLen whose frame would not fit in 32 bits.
    QWORD qwFrameLen = static_cast<QWORD>(dwLen) + FRAME_OVERHEAD;
    // The sum dwOffset + dwLen is formed in 64 bits so it cannot wrap, and the whole stretch must
    // lie inside the file.
    if (pTransport == nullptr || llFileLen < 0 || dwOffset > static_cast<QWORD>(llFileLen) ||
        static_cast<QWORD>(dwOffset) + dwLen > static_cast<QWORD>(llFileLen) || qwFrameLen > 0xFFFFFFFFu)
    {
        Trace(false, "DownloadFromFile: refused, offset %u length %u file length %lld\r\n", dwOffset, dwLen,
              llFileLen);
        std::fseek(pFile, nSavedPos, SEEK_SET);
        return false;
    }
    std::fseek(pFile, static_cast<long>(dwOffset), SEEK_SET);

    // A single buffer, the size of one write, is reused for every piece; nothrow turns an
    // allocation failure into a false return instead of an exception.
    std::unique_ptr<BYTE[]> pBuf(new (std::nothrow) BYTE[LEGACY_WRITE_SIZE]);
    if (!pBuf)
    {
        std::fseek(pFile, nSavedPos, SEEK_SET);
        return false;
    }

    // The frame is produced as one stream (head, data, checksum) cut into writes of
    // at most 12288 bytes; the checksum bytes land wherever the stream puts them, so
    // any length, also one below a single write, goes out as one correct frame.
    const QWORD qwChecksumPos = FRAME_HEAD_SIZE + static_cast<QWORD>(dwLen);
    QWORD qwSent = 0;
    DWORD dwDataLeft = dwLen;
    WORD wSum = 0;
    int nWrites = 0;
    bool bOk = true;
    while (qwSent < qwFrameLen)
    {
        QWORD qwLeft = qwFrameLen - qwSent;
        DWORD dwPiece = qwLeft > LEGACY_WRITE_SIZE ? LEGACY_WRITE_SIZE : static_cast<DWORD>(qwLeft);
        DWORD dwFill = 0;
        // Only the first piece carries the head, so the first write holds at most
        // LEGACY_WRITE_SIZE - FRAME_HEAD_SIZE data bytes.
        if (qwSent == 0)
        {
            WriteFrameHead(pBuf.get(), dwValue, static_cast<DWORD>(qwFrameLen));
            dwFill = FRAME_HEAD_SIZE;
        }
        DWORD dwData = dwPiece - dwFill < dwDataLeft ? dwPiece - dwFill : dwDataLeft;
        if (dwData > 0)
        {
            if (std::fread(pBuf.get() + dwFill, 1, dwData, pFile) != dwData)
            {
                Trace(false, "DownloadFromFile: file read short\r\n");
                bOk = false;
                break;
            }
            // The running sum is passed back in, so the checksum spans the data of every piece.
            wSum = FrameChecksum(pBuf.get() + dwFill, dwData, wSum);
            dwFill += dwData;
            dwDataLeft -= dwData;
        }
        // This loop only runs once the data is used up, so wSum is already final. The stream byte
        // at qwChecksumPos gets its low byte and every other byte after the data gets its high
        // byte. If the data ends exactly at a piece's end, the next piece opens with the low byte.
        for (; dwFill < dwPiece; ++dwFill)
        {
            QWORD qwPos = qwSent + dwFill;
            pBuf[dwFill] = qwPos == qwChecksumPos ? static_cast<BYTE>(wSum) : static_cast<BYTE>(wSum >> 8);
        }

        // The overall bar skips the first write and moves once for each later one. The step bar is
        // set to the number of writes including this one, before the write is tried.
        if (nWrites > 0 && pOverall != nullptr)
            pOverall->SetPos(pOverall->GetPos() + 1);
        if (pStep != nullptr)
            pStep->SetPos(nWrites + 1);

        DWORD dwWritten = 0;
        if (!WriteFramePiece(*pTransport, pBuf.get(), dwPiece, &dwWritten))
        {
            Trace(false, "DownloadFromFile: write %d failed, %u of %u bytes\r\n", nWrites + 1, dwWritten, dwPiece);
            // The size problem message appears only when a write after the first fails; a failed
            // first write just returns false.
            if (nWrites > 0)
                ShowSizeProblem(pView);
            bOk = false;
            break;
        }
        ++nWrites;
        qwSent += dwPiece;
    }

    // The caller's file position is restored whether or not the frame went out.
    std::fseek(pFile, nSavedPos, SEEK_SET);
    return bOk;
}

bool SendClosingFrame(ITransport* pTransport, DWORD dwCommand)
{
    if (pTransport == nullptr)
        return false;
    // Zero-initialised, so every byte after the head, the checksum included, is zero.
    BYTE frame[LEGACY_CLOSING_FRAME_SIZE] = {};
    WriteFrameHead(frame, dwCommand, LEGACY_CLOSING_FRAME_SIZE);
    DWORD dwWritten = 0;
    return WriteFramePiece(*pTransport, frame, LEGACY_CLOSING_FRAME_SIZE, &dwWritten);
}

namespace
{
// The port's own read time-outs, restored however the wait ends.
class CTimeoutRestorer
{
public:
    explicit CTimeoutRestorer(ITransport& transport) : m_Transport(transport)
    {
        // If the time-outs cannot be read, the destructor restores nothing and the port keeps the
        // values ReceiveReply set.
        m_bSaved = m_Transport.GetTimeouts(&m_Saved);
    }
    ~CTimeoutRestorer()
    {
        if (m_bSaved)
            m_Transport.SetTimeouts(&m_Saved);
    }
    CTimeoutRestorer(const CTimeoutRestorer&) = delete;
    CTimeoutRestorer& operator=(const CTimeoutRestorer&) = delete;

private:
    ITransport& m_Transport;
    PORT_TIMEOUTS m_Saved{};
    bool m_bSaved;
};
}

int ReceiveReply(ITransport* pTransport, IClock& clock, DWORD dwLimitMs, const char* pszExpected,
                 IProgressBar* pOverall, IProgressBar* pStep, const LEGACY_RUN_STATE& state)
{
    // A missing argument gives 0 before the port's time-outs are touched.
    if (pOverall == nullptr || pStep == nullptr || pszExpected == nullptr || pTransport == nullptr)
        return 0;

    // Built before the time-outs change, so every return below, the limit-0 one included, puts the
    // saved values back.
    CTimeoutRestorer restorer(*pTransport);
    // A read returns at once with what has arrived, or after 100 ms with nothing, so
    // the limit and the silence rule are checked at least ten times a second.
    PORT_TIMEOUTS prepared{.ReadIntervalTimeout = 0xFFFFFFFFu,
                           .ReadTotalTimeoutMultiplier = 0xFFFFFFFFu,
                           .ReadTotalTimeoutConstant = LEGACY_READ_TIMEOUT_MS};
    // A failed set is only traced; the wait goes on with whatever time-outs the port has.
    bool bSet = pTransport->SetTimeouts(&prepared);
    Trace(false, "Result of SetCommTimeouts = %d\r\n", bSet ? 1 : 0);

    // nOverallStep mirrors the overall bar's step so the dot handler can tell whether one more
    // step would pass nUpper. It stays 1 unless a LENGTH line in the last wait re-derives it.
    int nOverallStep = 1;
    pOverall->SetStep(nOverallStep);
    pStep->SetStep(1);
    int nLower = 0;
    int nUpper = 0;
    pOverall->GetRange(&nLower, &nUpper);

    if (dwLimitMs == 0)
        return 0;

    // Tick differences are taken as unsigned DWORDs, so elapsed time stays right across a wrap of
    // the tick counter.
    const DWORD dwStart = clock.GetTickCount();
    DWORD dwLastByte = dwStart;
    bool bByteSeen = false;
    char szLine[LEGACY_LINE_BUFFER_SIZE] = {};
    DWORD dwIndex = 0;
    bool bOverlong = false;
    int nDots = 0;

    // The limit is the time the handset has to start answering. Once it talks, it
    // may take longer (progress dots while it writes), as long as no silence lasts
    // over 60 s and the whole wait stays within the limit plus the grace time.
    const DWORD dwTalkingLimitMs =
        dwLimitMs > 0xFFFFFFFFu - LEGACY_TALKING_GRACE_MS ? 0xFFFFFFFFu : dwLimitMs + LEGACY_TALKING_GRACE_MS;
    for (;;)
    {
        // Before the first byte only dwLimitMs applies, and afterwards only dwTalkingLimitMs. The
        // talking limit saturates at the DWORD maximum rather than wrapping, so a limit of
        // 0xFFFFFFF0 gives 0xFFFFFFFF.
        DWORD dwElapsed = clock.GetTickCount() - dwStart;
        if (!bByteSeen && dwElapsed >= dwLimitMs)
        {
            Trace(false, "ReceiveReply: no answer to \"%s\" within %u ms\r\n", pszExpected, dwLimitMs);
            return 0;
        }
        if (bByteSeen && dwElapsed >= dwTalkingLimitMs)
        {
            Trace(false, "ReceiveReply: no \"%s\" within %u ms\r\n", pszExpected, dwTalkingLimitMs);
            return 0;
        }

        BYTE byIn = 0;
        DWORD dwRead = 0;
        bool bReadOk = pTransport->Read(&byIn, 1, &dwRead);
        // A failed read is handled like an empty one: it never ends the wait by itself, only
        // through the time limits or the silence rule.
        if (!bReadOk || dwRead == 0)
        {
            // Silence counts only after the first byte has arrived.
            if (bByteSeen && clock.GetTickCount() - dwLastByte > LEGACY_SILENCE_LIMIT_MS)
            {
                Trace(false, "ReceiveReply: handset silent for %u ms\r\n", LEGACY_SILENCE_LIMIT_MS);
                return 0;
            }
            // The transport paces reads that bring nothing, failed ones too.
            continue;
        }

        bByteSeen = true;
        dwLastByte = clock.GetTickCount();
        // The line keeps room for its terminator; a longer line is dropped whole.
        if (dwIndex < LEGACY_LINE_BUFFER_SIZE - 1)
            szLine[dwIndex++] = static_cast<char>(byIn);
        else
            bOverlong = true;
        // The newline stays in the line, so the expected text and the reply constants each end in
        // \n.
        if (byIn != '\n')
            continue;

        if (bOverlong)
        {
            // An overlong line is neither compared nor parsed; the reset below starts the next
            // line fresh.
            Trace(false, "ReceiveReply: reply line of %u bytes or more dropped\r\n", LEGACY_LINE_BUFFER_SIZE);
        }
        else
        {
            Trace(false, "\t%s", szLine);
            // The whole line must match, newline included: "OS program ok!\n" matches
            // LEGACY_REPLY_OS_OK, but "OS program ok!\r\n" does not.
            if (std::strcmp(szLine, pszExpected) == 0)
            {
                int nStepLower = 0;
                int nStepUpper = 0;
                pStep->GetRange(&nStepLower, &nStepUpper);
                // On success the step bar is filled to its top, whatever count it had reached.
                pStep->SetPos(nStepUpper);
                Trace(false, "Total %d steps\n", nDots);
                return 1;
            }
            // These lines end the wait as failed at once, even before any time limit passes.
            if (std::strcmp(szLine, LEGACY_REPLY_FLASH_INCORRECT) == 0 ||
                std::strcmp(szLine, LEGACY_REPLY_OS_NOT_COMPATIBLE) == 0)
                return 0;

            if (std::strstr(szLine, LEGACY_REPLY_LENGTH) != nullptr)
            {
                // strtol reads only a leading number, so "1234 LENGTH\n" gives 1234 while "LENGTH
                // 1234\n" gives 0.
                long lCount = std::strtol(szLine, nullptr, 10);
                // The long is clamped into int range, and negatives become 0.
                int nCount = lCount > 0x7FFFFFFFL ? 0x7FFFFFFF : (lCount < 0 ? 0 : static_cast<int>(lCount));
                // A count of 0 defines no step: the overall bar keeps its step and the
                // step bar gets the empty range 0..0.
                if (nCount > 0 && state.nLastWait == state.nWaitsDone)
                {
                    int nPos = pOverall->GetPos();
                    Trace(false, "current pos = %d\ncurrent nUpper = %d\nlen=%d\n", nPos, nUpper, nCount);
                    // The step is the room left divided by the count, rounded up: nUpper 100,
                    // position 40 and count 7 give ceil(60 / 7) = 9.
                    nOverallStep = static_cast<int>(std::ceil(static_cast<double>(nUpper - nPos) / nCount));
                    pOverall->SetStep(nOverallStep);
                }
                pStep->SetRange(0, nCount);
                pStep->SetPos(0);
            }
            else if (std::strcmp(szLine, LEGACY_REPLY_STEP) == 0)
            {
                ++nDots;
                // The overall bar steps only while one more step stays within nUpper, summed in
                // long long. With step 9 from 40 it stops at 94 after six dots; later dots move
                // only the step bar.
                if (static_cast<long long>(pOverall->GetPos()) + nOverallStep <= nUpper)
                    pOverall->StepIt();
                pStep->StepIt();
            }
        }
        // The buffer is cleared after each complete line, so the next, shorter line is
        // zero-terminated at its own end and carries no leftovers.
        std::memset(szLine, 0, sizeof(szLine));
        dwIndex = 0;
        bOverlong = false;
    }
}
