/*
 * Runs one legacy handset update from an image file through a port. CLegacyRun opens the port, the
 * image and the staging file, reads the header and the reserve entry's block count, derives each
 * part's size and file offset from the header's size words, and refuses an image whose parts
 * overrun the file before anything is sent. The downloads then follow in a fixed order, each only
 * after everything before it succeeded: phase 1 when the UD bit is set, the staged reserve frame,
 * the OS streamed from the file, the GSM frame when the MOT bit is set, and the closing frame.
 * Staged frames share one staging file and carry headers rewritten from the image's own. m_Header
 * is changed in place by the reserve stage, so later steps use the member sizes and offsets or
 * read the header again.
 */
#include "legacy/LegacyRun.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/ByteOrder.h"
#include "common/Trace.h"
#include "image/ImageFormat.h"
#include "legacy/LegacyExchange.h"
#include "legacy/LegacyReserveRegion.h"
#include "legacy/StagingFile.h"
#include "platform/ProgressBarModel.h"
#include "res/Strings.h"

namespace
{
// Caption of the message box shown when the image file cannot be opened.
constexpr char WORKER_CAPTION[] = "Warning";
// Indices of the 32-bit size words that follow OFFSET_OS_SIZE in the header; index 5 has no name
// here, and GsmPart zeroes it together with the words before it.
constexpr DWORD SIZE_WORD_OS = 0;
constexpr DWORD SIZE_WORD_BL = 1;
constexpr DWORD SIZE_WORD_UD = 2;
constexpr DWORD SIZE_WORD_VN = 3;
constexpr DWORD SIZE_WORD_EB = 4;
constexpr DWORD SIZE_WORD_GSM1 = 6;
constexpr DWORD SIZE_WORD_GSM2 = 7;
// Largest file position and download length the run works with: a signed 32-bit
// file position, which also keeps every frame's 32-bit size from wrapping.
constexpr QWORD POSITION_MAX = 0x7FFFFFFF;

// Stands in for the window when a run is given none: the bars count for nobody and
// message boxes become trace lines.
class CDetachedView : public IProgressView
{
public:
    // Only the two known bar ids get a bar; any other id yields null, which Bar() answers with a
    // fallback bar.
    IProgressBar* GetBar(int nBar) override
    {
        return nBar == PROGRESS_BAR_OVERALL ? &m_Overall : (nBar == PROGRESS_BAR_STEP ? &m_Step : nullptr);
    }
    void SetCaption(const char*) override {}
    void SetPercent(const char*) override {}
    void SetTitle(const char*) override {}
    void SetHeading(const char*) override {}
    // The answer is OK whatever was asked, so a run without a window goes on as if every question
    // were confirmed.
    int MessageBox(const char* pszText, const char* pszCaption, UINT) override
    {
        Trace(false, "%s: %s\r\n", pszCaption, pszText);
        return MB_ANSWER_OK;
    }
    void EndDialog(int) override {}

private:
    CProgressBarModel m_Overall;
    CProgressBarModel m_Step;
};

// Size word dwIndex lies at OFFSET_OS_SIZE + 4 × dwIndex; for example, index 3 (VN) is at
// OFFSET_OS_SIZE + 12.
DWORD SizeWord(const BYTE* pHeader, DWORD dwIndex)
{
    return ReadLE32(pHeader + OFFSET_OS_SIZE + 4 * dwIndex);
}

void SetSizeWord(BYTE* pHeader, DWORD dwIndex, DWORD dwValue)
{
    WriteLE32(pHeader + OFFSET_OS_SIZE + 4 * dwIndex, dwValue);
}

// One update run. Release runs at the end of Run and again in the destructor; it clears the image
// pointer, so the second call finds nothing left to close.
class CLegacyRun
{
public:
    // A null view is replaced by m_Detached, so no later m_pView call needs a null test.
    explicit CLegacyRun(const LEGACY_RUN_CONFIG& config)
        : m_Config(config), m_Port(config.port), m_Clock(config.clock),
          m_pView(config.pView != nullptr ? config.pView : &m_Detached)
    {
    }
    ~CLegacyRun() { Release(); }
    CLegacyRun(const CLegacyRun&) = delete;
    CLegacyRun& operator=(const CLegacyRun&) = delete;

    int Run();

private:
    bool Start();
    void TakeSizes();
    bool PartsLieInFile();
    bool Phase1();
    bool ReopenPort();
    bool StageReserveRegion();
    bool CopyReserveSectors();
    bool ReserveAndOs();
    bool GsmPart();
    void Release();

    bool ReadAt(QWORD qwOffset, BYTE* pBuf, DWORD dwLen);
    bool CopyToStaging(QWORD qwOffset, DWORD dwLen);
    bool SendStaging();
    int Wait(DWORD dwLimitMs, const char* pszExpected);
    // The view's bar, or a private one when the view lacks it (a one-bar view), so
    // the reply waits still work.
    IProgressBar* Bar(int nBar)
    {
        IProgressBar* pBar = m_pView->GetBar(nBar);
        if (pBar != nullptr)
            return pBar;
        return nBar == PROGRESS_BAR_OVERALL ? &m_OverallFallback : &m_StepFallback;
    }
    void ShowStep(UINT nStringId) { m_pView->SetCaption(LoadLegacyString(nStringId)); }
    void StampHeader(BYTE* pHeader) const
    {
        WriteLE32(pHeader + OFFSET_RELEASE_TAG, LEGACY_RELEASE_TAG);
        WriteLE32(pHeader + OFFSET_KEY10, m_Config.dwHostCode);
    }

    // Held by reference: the config must outlive the run, which RunLegacyUpdate ensures by keeping
    // the run local to its call.
    const LEGACY_RUN_CONFIG& m_Config;
    IPortDriver& m_Port;
    IClock& m_Clock;
    CDetachedView m_Detached;
    CProgressBarModel m_OverallFallback;
    CProgressBarModel m_StepFallback;
    IProgressView* m_pView;
    // The reply waits' counters: this run's own, both 0 when it starts.
    LEGACY_RUN_STATE m_State;

    std::string m_strPortName;
    std::unique_ptr<ITransport> m_pTransport;   // the open port
    std::FILE* m_pImage = nullptr;
    CStagingFile m_Staging;
    // Only the first IMAGE_HEADER_SIZE bytes are read into it. StageReserveRegion rewrites it in
    // place, which is why GsmPart reads the header from the file again.
    BYTE m_Header[SECTOR_SIZE] = {};

    DWORD m_dwFlag = 0;
    // Part sizes that the flag selects (0 for a part whose bit is clear).
    DWORD m_dwOs = 0, m_dwBl = 0, m_dwUd = 0, m_dwVn = 0, m_dwEb = 0, m_dwGsm1 = 0, m_dwGsm2 = 0;
    // Where each part lies in the file, from the size words (the file's own layout).
    QWORD m_qwBlOffset = 0, m_qwUdOffset = 0, m_qwVnOffset = 0, m_qwEbOffset = 0, m_qwGsmOffset = 0;
    // The reserve entry's block count; m_dwReserveSize below holds the same in bytes and is set in
    // Run only after the size check.
    DWORD m_dwReserveBlocks = 0;
    DWORD m_dwReserveSize = 0;
};

int CLegacyRun::Run()
{
    bool bOk = Start();
    if (bOk)
    {
        TakeSizes();
        // This compare is done in 64 bits so that a large block count cannot wrap. The reserve
        // region is sent out of the OS part, so it may not be larger than that part. Once the
        // compare passes, blocks × BLOCK_SIZE ≤ m_dwOs, so the DWORD product on the next line is
        // exact.
        if (static_cast<QWORD>(m_dwReserveBlocks) * BLOCK_SIZE > m_dwOs)
        {
            Trace(false, "Reserve region of %u blocks exceeds the OS part of %u bytes\r\n", m_dwReserveBlocks, m_dwOs);
            bOk = false;
        }
        else
        {
            m_dwReserveSize = m_dwReserveBlocks * BLOCK_SIZE;
            bOk = PartsLieInFile();
        }
    }
    if (bOk)
    {
        IProgressBar* pOverall = Bar(PROGRESS_BAR_OVERALL);
        QWORD qwStreamed = static_cast<QWORD>(m_dwOs) + m_dwUd + m_dwVn + m_dwEb + m_dwGsm1 + m_dwGsm2;
        // One bar step counts for each LEGACY_WRITE_SIZE bytes streamed, one for each
        // LEGACY_GSM_BAR_UNIT bytes of the second GSM part, and one for each reserve block. For
        // example, a second GSM part of 7000 bytes adds 7000 / 3072 = 2 steps.
        QWORD qwTotal = qwStreamed / LEGACY_WRITE_SIZE + m_dwGsm2 / LEGACY_GSM_BAR_UNIT + m_dwReserveSize / BLOCK_SIZE;
        pOverall->SetRange(0, static_cast<int>(qwTotal));
        pOverall->SetPos(0);
    }
    // Phase 1 runs only for an image with the UD bit set; without it, the run starts with the
    // reserve frame.
    if (bOk && (m_dwFlag & FLAG_UD) != 0)
        bOk = Phase1();
    if (bOk)
        bOk = StageReserveRegion();
    if (bOk)
        bOk = ReserveAndOs();
    if (bOk && (m_dwFlag & FLAG_MOT) != 0)
        bOk = GsmPart();
    if (bOk)
    {
        // The closing frame only follows a run the handset confirmed in full.
        m_Clock.Sleep(LEGACY_PAUSE_BEFORE_CLOSING_MS);
        if (!SendClosingFrame(m_pTransport.get(), LEGACY_CLOSING_COMMAND))
            Trace(false, "Closing frame not sent\r\n");
    }

    // Release comes before the counters are copied out, so the port and both files are closed
    // whichever phase failed.
    Release();
    if (m_Config.pState != nullptr)
        *m_Config.pState = m_State;
    int nResult = bOk ? LEGACY_RUN_DONE : LEGACY_RUN_FAILED;
    Trace(false, bOk ? "End UPDATE_PROG1 dialog , return TRUE\r\n" : "End UPDATE_PROG1 dialog , return FALSE\r\n");
    return nResult;
}

// Sets the window texts, opens the port and the image, creates the staging file, reads the header
// and takes the reserve entry's block count. A false result ends the run before anything is
// downloaded.
bool CLegacyRun::Start()
{
    m_pView->SetTitle(LoadLegacyString(IDS_LEGACY_PROGRESS_TITLE));
    m_pView->SetHeading(LoadLegacyString(IDS_LEGACY_PROGRESS_HEADING));

    if (m_Config.strPortName.empty())
    {
        char szName[LEGACY_PORT_NAME_LEN];
        FormatLegacyPortName(szName, sizeof(szName));
        m_strPortName = szName;
    }
    else
    {
        m_strPortName = m_Config.strPortName;
    }
    // Not tested here: a port that did not open makes the first download fail.
    PORT_HANDLE hPort = INVALID_PORT;
    m_pTransport = OpenPort(m_Port, m_Clock, m_strPortName.c_str(), &hPort);
    Trace(false, "USB handle is %x\r\n", static_cast<unsigned>(hPort));

    std::string strImage = m_Config.strImagePath;
    // An empty image path falls back to LEGACY_IMAGE_NAME, either in the staging folder or, when
    // the staging folder is empty too, in the current directory.
    if (strImage.empty())
        strImage = m_Config.strStagingDir.empty() ? std::string(LEGACY_IMAGE_NAME)
                                                  : m_Config.strStagingDir + "/" + LEGACY_IMAGE_NAME;
    m_pImage = std::fopen(strImage.c_str(), "rb");
    if (m_pImage == nullptr)
    {
        m_pView->MessageBox(LoadLegacyString(IDS_LEGACY_NO_IMAGE), WORKER_CAPTION,
                            MB_STYLE_OK | MB_STYLE_ICONEXCLAMATION);
        return false;
    }
    if (!m_Staging.Create(m_Config.strStagingDir))
    {
        Trace(false, "Cannot create %s\r\n", m_Staging.GetPath().c_str());
        return false;
    }
    // A file shorter than a header is refused here, before any size word is read.
    if (std::fread(m_Header, 1, IMAGE_HEADER_SIZE, m_pImage) != IMAGE_HEADER_SIZE)
    {
        Trace(false, "Image header shorter than %u bytes\r\n", IMAGE_HEADER_SIZE);
        return false;
    }

    RESERVE_ENTRY_REQUEST request{};
    std::strcpy(request.szName, LEGACY_RESERVE_ENTRY_NAME);
    // DefineReserveRegion reports success even when the name did not match, which is why bFound is
    // tested separately below.
    if (!DefineReserveRegion(m_pImage, &request))
    {
        Trace(false, "DefineReserveRegion failed\r\n");
        return false;
    }
    if (!request.bFound)
    {
        // Without its entry the reserve region has no size to send.
        Trace(false, "Layout sector has no entry \"%s\"\r\n", LEGACY_RESERVE_ENTRY_NAME);
        return false;
    }
    m_dwReserveBlocks = request.dwNumBlocks;
    return true;
}

// Sizes depend on the flag, but offsets are summed from every size word, whether its bit is set or
// not. So a stored part whose bit is clear still shifts the later parts: with OS word 1000 and BL
// word 200 but the BL bit clear, m_dwBl is 0 while m_qwUdOffset is IMAGE_HEADER_SIZE + 1200.
void CLegacyRun::TakeSizes()
{
    m_dwFlag = ReadLE32(m_Header + OFFSET_IMAGE_FLAG);
    auto take = [this](DWORD dwBit, DWORD dwWord) { return (m_dwFlag & dwBit) != 0 ? SizeWord(m_Header, dwWord) : 0; };
    m_dwOs = take(FLAG_OS, SIZE_WORD_OS);
    m_dwBl = take(FLAG_BL, SIZE_WORD_BL);
    m_dwUd = take(FLAG_UD, SIZE_WORD_UD);
    m_dwVn = take(FLAG_VN, SIZE_WORD_VN);
    m_dwEb = take(FLAG_EB, SIZE_WORD_EB);
    m_dwGsm1 = take(FLAG_MOT, SIZE_WORD_GSM1);
    m_dwGsm2 = take(FLAG_MOT, SIZE_WORD_GSM2);

    // The file order is header, OS, BL, UD, VN, EB, GSM. The sums are done in 64 bits, so five
    // 32-bit words cannot wrap.
    m_qwBlOffset = IMAGE_HEADER_SIZE + static_cast<QWORD>(SizeWord(m_Header, SIZE_WORD_OS));
    m_qwUdOffset = m_qwBlOffset + SizeWord(m_Header, SIZE_WORD_BL);
    m_qwVnOffset = m_qwUdOffset + SizeWord(m_Header, SIZE_WORD_UD);
    m_qwEbOffset = m_qwVnOffset + SizeWord(m_Header, SIZE_WORD_VN);
    m_qwGsmOffset = m_qwEbOffset + SizeWord(m_Header, SIZE_WORD_EB);

    if ((m_dwFlag & FLAG_OS) != 0)
        m_State.nLastWait = 2;
    // Because this test comes after the OS one, the MOT bit wins: nLastWait is 3 whenever MOT is
    // set, 2 with only OS, and with neither it keeps its start value.
    if ((m_dwFlag & FLAG_MOT) != 0)
        m_State.nLastWait = 3;

    Trace(false, "IMGFLAG is %x\r\n", m_dwFlag);
    Trace(false, "OS size is %d\r\nBL size is %d\r\nUD size is %d\r\nVN size is %d\r\nEB size is %d\r\n",
          static_cast<int>(m_dwOs), static_cast<int>(m_dwBl), static_cast<int>(m_dwUd), static_cast<int>(m_dwVn),
          static_cast<int>(m_dwEb));
}

// Every size the run allocates, stages or sends by comes from a header word: each
// part it reads must lie inside the file, and each download must fit its frame,
// before the first byte is allocated or sent. An image that claims more is refused
// whole, so nothing of it reaches the handset.
bool CLegacyRun::PartsLieInFile()
{
    // This leaves the file position at the end; every later read seeks first.
    long nLength = std::fseek(m_pImage, 0, SEEK_END) == 0 ? std::ftell(m_pImage) : -1;
    if (nLength < 0)
    {
        Trace(false, "Image length unknown\r\n");
        return false;
    }
    // Parts beyond POSITION_MAX could not be sought to either.
    const QWORD qwLength = static_cast<QWORD>(nLength) < POSITION_MAX ? static_cast<QWORD>(nLength) : POSITION_MAX;

    struct REGION
    {
        bool bUsed;
        QWORD qwOffset;
        QWORD qwSize;
        const char* pszName;
    };
    const bool bPhase1 = (m_dwFlag & FLAG_UD) != 0;
    // Each part a download reads from the file, with its offset and length. Unused parts are
    // skipped, apart from the OS row, which is always checked.
    const REGION regions[] = {
        {bPhase1, IMAGE_HEADER_SIZE, LEGACY_PHASE1_OS_SIZE, "phase 1 start"},
        {true, IMAGE_HEADER_SIZE, m_dwOs, "OS"},
        {m_dwBl != 0, m_qwBlOffset, m_dwBl, "BL"},
        {m_dwUd != 0, m_qwUdOffset, m_dwUd, "UD"},
        {m_dwVn != 0, m_qwVnOffset, m_dwVn, "VN"},
        {m_dwEb != 0, m_qwEbOffset, m_dwEb, "EB"},
        {m_dwGsm1 != 0 || m_dwGsm2 != 0, m_qwGsmOffset, static_cast<QWORD>(m_dwGsm1) + m_dwGsm2, "GSM"},
    };
    for (const REGION& region : regions)
    {
        // The offset is tested first so that length − offset cannot go below zero. For example,
        // with length 1000, offset 900 and size 200, the test 200 > 100 refuses the image.
        if (region.bUsed && (region.qwOffset > qwLength || region.qwSize > qwLength - region.qwOffset))
        {
            Trace(false, "%s part of %llu bytes at %llu exceeds the image length %llu\r\n", region.pszName,
                  static_cast<unsigned long long>(region.qwSize), static_cast<unsigned long long>(region.qwOffset),
                  static_cast<unsigned long long>(qwLength));
            return false;
        }
    }

    // Lengths of the phase 1 frame, the reserve frame (header, reserve region, BL, VN, EB) and the
    // GSM frame. Each of these, and the header plus the OS part, must stay within POSITION_MAX.
    const QWORD qwPhase1 = static_cast<QWORD>(IMAGE_HEADER_SIZE) + LEGACY_PHASE1_OS_SIZE + m_dwBl + m_dwUd;
    const QWORD qwReserve = static_cast<QWORD>(IMAGE_HEADER_SIZE) + m_dwReserveSize + m_dwBl + m_dwVn + m_dwEb;
    const QWORD qwGsm = static_cast<QWORD>(IMAGE_HEADER_SIZE) + m_dwGsm1 + m_dwGsm2;
    if ((bPhase1 && qwPhase1 > POSITION_MAX) || qwReserve > POSITION_MAX ||
        IMAGE_HEADER_SIZE + static_cast<QWORD>(m_dwOs) > POSITION_MAX || qwGsm > POSITION_MAX)
    {
        Trace(false, "A download of this image exceeds %llu bytes\r\n",
              static_cast<unsigned long long>(POSITION_MAX));
        return false;
    }
    return true;
}

// Succeeds only when all dwLen bytes are read; a dwLen of 0 succeeds once the seek has worked.
bool CLegacyRun::ReadAt(QWORD qwOffset, BYTE* pBuf, DWORD dwLen)
{
    if (qwOffset > POSITION_MAX || std::fseek(m_pImage, static_cast<long>(qwOffset), SEEK_SET) != 0)
        return false;
    return std::fread(pBuf, 1, dwLen, m_pImage) == dwLen;
}

// Copies in pieces of up to LEGACY_COPY_PIECE bytes, so 1300 bytes go as 512, 512 and 276. A short
// read or a failed append stops the copy.
bool CLegacyRun::CopyToStaging(QWORD qwOffset, DWORD dwLen)
{
    if (qwOffset > POSITION_MAX || std::fseek(m_pImage, static_cast<long>(qwOffset), SEEK_SET) != 0)
        return false;
    BYTE piece[LEGACY_COPY_PIECE];
    while (dwLen > 0)
    {
        DWORD dwPiece = dwLen < LEGACY_COPY_PIECE ? dwLen : LEGACY_COPY_PIECE;
        if (std::fread(piece, 1, dwPiece, m_pImage) != dwPiece || !m_Staging.Append(piece, dwPiece))
        {
            Trace(false, "Copy to staging short, %u bytes left\r\n", dwLen);
            return false;
        }
        dwLen -= dwPiece;
    }
    return true;
}

// The flush comes first so the file holds every appended byte before its whole length is
// downloaded from offset 0.
bool CLegacyRun::SendStaging()
{
    if (!m_Staging.Flush())
        return false;
    return DownloadFromFile(m_pTransport.get(), m_Staging.GetFile(), 0, m_Staging.GetLength(), 0, m_pView);
}

// Passes both bars and the run's own counters to ReceiveReply; callers accept only the result 1.
int CLegacyRun::Wait(DWORD dwLimitMs, const char* pszExpected)
{
    return ReceiveReply(m_pTransport.get(), m_Clock, dwLimitMs, pszExpected, Bar(PROGRESS_BAR_OVERALL),
                        Bar(PROGRESS_BAR_STEP), m_State);
}

// Builds the phase 1 frame in memory: a copy of the header whose OS word says
// LEGACY_PHASE1_OS_SIZE, with the flag bits cleared and the header stamped, followed by that slice
// of the OS part, then BL and UD. After the reset reply the port is reopened for phase 2.
bool CLegacyRun::Phase1()
{
    const QWORD qwLen = static_cast<QWORD>(IMAGE_HEADER_SIZE) + LEGACY_PHASE1_OS_SIZE + m_dwBl + m_dwUd;
    if (qwLen > POSITION_MAX)
        return false;
    const DWORD dwLen = static_cast<DWORD>(qwLen);
    std::unique_ptr<BYTE[]> pImage(new (std::nothrow) BYTE[dwLen + 1]());
    if (!pImage)
        return false;

    BYTE* pHeader = pImage.get();
    std::memcpy(pHeader, m_Header, IMAGE_HEADER_SIZE);
    // The header now declares only the OS slice that the frame actually carries; the BL and UD
    // words stay as stored and so match the bytes read below.
    SetSizeWord(pHeader, SIZE_WORD_OS, LEGACY_PHASE1_OS_SIZE);
    WriteLE32(pHeader + OFFSET_IMAGE_FLAG, m_dwFlag & ~LEGACY_PHASE1_CLEAR_MASK);
    StampHeader(pHeader);

    ShowStep(IDS_LEGACY_STEP1);
    Trace(false, "Download USB downloader\r\n");
    BYTE* pNext = pImage.get() + IMAGE_HEADER_SIZE;
    bool bRead = ReadAt(IMAGE_HEADER_SIZE, pNext, LEGACY_PHASE1_OS_SIZE);
    pNext += LEGACY_PHASE1_OS_SIZE;
    bRead = bRead && ReadAt(m_qwBlOffset, pNext, m_dwBl);
    pNext += m_dwBl;
    bRead = bRead && ReadAt(m_qwUdOffset, pNext, m_dwUd);
    if (!bRead)
    {
        Trace(false, "Phase 1 image read short of %u bytes\r\n", dwLen);
        return false;
    }

    if (!m_Staging.Rewrite() || !m_Staging.Append(pImage.get(), dwLen) || !SendStaging())
        return false;
    // The frame buffer is freed before the reset wait.
    pImage.reset();

    ShowStep(IDS_LEGACY_STEP2);
    int nReply = Wait(LEGACY_LIMIT_RESET_MS, LEGACY_REPLY_RESET);
    Trace(false, "result of Recive [device reset.] = %d\r\n", nReply);
    if (nReply != 1)
        return false;
    if (!ReopenPort())
        return false;
    Trace(false, "Download USB Downloader Finish.\r\n");
    return true;
}

// The first attempt comes after the pause and one interval. Attempts then repeat every
// LEGACY_REOPEN_INTERVAL_MS while less than the limit has passed, which gives about 20 attempts
// when each open returns at once.
bool CLegacyRun::ReopenPort()
{
    m_pTransport.reset();
    m_Clock.Sleep(LEGACY_REOPEN_PAUSE_MS);
    // The handset restarts and comes back under the same port; a handset that has not
    // come back within a minute ends the run instead of keeping the window open for ever.
    const DWORD dwStart = m_Clock.GetTickCount();
    do
    {
        m_Clock.Sleep(LEGACY_REOPEN_INTERVAL_MS);
        m_pTransport = OpenPort(m_Port, m_Clock, m_strPortName.c_str());
    } while (!m_pTransport && m_Clock.GetTickCount() - dwStart < LEGACY_REOPEN_LIMIT_MS);
    if (!m_pTransport)
    {
        Trace(false, "Port %s did not come back within %u ms\r\n", m_strPortName.c_str(), LEGACY_REOPEN_LIMIT_MS);
        return false;
    }
    Trace(false, "Get Handle.\r\n");
    return true;
}

// Rewrites m_Header so it describes the reserve frame: the OS word becomes the reserve size, the
// UD and GSM words become 0, and some flag bits are cleared. It then stages the header, the
// reserve sectors, BL, VN and EB, and sends them. The rest of the OS part follows later from
// ReserveAndOs.
bool CLegacyRun::StageReserveRegion()
{
    m_State.nWaitsDone = 1;
    ShowStep(IDS_LEGACY_STEP3);
    Trace(false, "DefineReserveRegion ok Reserve block = %d RESERVE_SIZE = %d\r\n", static_cast<int>(m_dwReserveBlocks),
          static_cast<int>(m_dwReserveSize));

    SetSizeWord(m_Header, SIZE_WORD_OS, m_dwReserveSize);
    WriteLE32(m_Header + OFFSET_IMAGE_FLAG, m_dwFlag & ~LEGACY_PHASE2_CLEAR_MASK);
    SetSizeWord(m_Header, SIZE_WORD_UD, 0);
    SetSizeWord(m_Header, SIZE_WORD_GSM1, 0);
    SetSizeWord(m_Header, SIZE_WORD_GSM2, 0);
    StampHeader(m_Header);

    if (!m_Staging.Rewrite() || !m_Staging.Append(m_Header, IMAGE_HEADER_SIZE) || !CopyReserveSectors())
        return false;
    // The small parts, each whole.
    if ((m_dwFlag & FLAG_BL) != 0 && !CopyToStaging(m_qwBlOffset, m_dwBl))
        return false;
    if ((m_dwFlag & FLAG_VN) != 0 && !CopyToStaging(m_qwVnOffset, m_dwVn))
        return false;
    if ((m_dwFlag & FLAG_EB) != 0 && !CopyToStaging(m_qwEbOffset, m_dwEb))
        return false;

    ShowStep(IDS_LEGACY_STEP3);
    Trace(false, "Download part 2.\r\n");
    return SendStaging();
}

// Reads the reserve region sector by sector from just after the header, which is where the OS part
// starts. Only sector OEM_INFO_SECTOR is decrypted, in place, with the key word of m_Header; every
// sector is staged, decrypted or as read.
bool CLegacyRun::CopyReserveSectors()
{
    const DWORD dwKey = ReadLE32(m_Header + OFFSET_KEY1);
    if (std::fseek(m_pImage, static_cast<long>(IMAGE_HEADER_SIZE), SEEK_SET) != 0)
        return false;
    BYTE sector[SECTOR_SIZE];
    const DWORD dwSectors = m_dwReserveSize / SECTOR_SIZE;
    for (DWORD i = 0; i < dwSectors; ++i)
    {
        if (std::fread(sector, 1, SECTOR_SIZE, m_pImage) != SECTOR_SIZE)
        {
            Trace(false, "Reserve region read short at sector %u\r\n", i);
            return false;
        }
        if (i == OEM_INFO_SECTOR)
        {
            // One byte longer than a sector and zero-filled, so the trace stops within the buffer
            // even when the sector holds no zero.
            char szText[SECTOR_SIZE + 1] = {};
            std::memcpy(szText, sector, SECTOR_SIZE);
            Trace(false, "Decrypt key 0 = 0x%08x\n", dwKey);
            Trace(false, "encrypted string : %s\n", szText);
            DWORD dwText = DecryptVersionText(sector, SECTOR_SIZE, dwKey);
            std::memset(szText, 0, sizeof(szText));
            // Only the decrypted bytes are copied over a zeroed buffer, so the trace shows just
            // the text.
            std::memcpy(szText, sector, dwText);
            Trace(false, "decrypted string : %s\n", szText);
        }
        Trace(false, "write %d bytes. %02x %02x %02x %02x\n", static_cast<int>(i * SECTOR_SIZE), sector[0], sector[4],
              sector[8], sector[12]);
        if (!m_Staging.Append(sector, SECTOR_SIZE))
            return false;
    }
    return true;
}

// The pause comes before the reply is checked, so it also happens on failure. The OS part then
// streams from just past the reserve region. With an OS part of 1,000,000 bytes and a reserve
// region of 200,000, 800,000 bytes go from IMAGE_HEADER_SIZE + 200,000; Run's check keeps this
// subtraction from wrapping.
bool CLegacyRun::ReserveAndOs()
{
    ShowStep(IDS_LEGACY_STEP4);
    int nReply = Wait(LEGACY_LIMIT_RESERVE_MS, LEGACY_REPLY_RESERVE_OK);
    // The counter advances whatever the reply was.
    m_State.nWaitsDone = 2;
    m_Clock.Sleep(LEGACY_PAUSE_AFTER_RESERVE_MS);
    ShowStep(IDS_LEGACY_STEP5);
    if (nReply != 1)
        return false;

    // The operating system goes straight from the image file, frame by frame.
    if (!DownloadFromFile(m_pTransport.get(), m_pImage, IMAGE_HEADER_SIZE + m_dwReserveSize, m_dwOs - m_dwReserveSize,
                          0, m_pView))
        return false;

    ShowStep(IDS_LEGACY_STEP6);
    nReply = Wait(LEGACY_LIMIT_OS_MS, LEGACY_REPLY_OS_OK);
    m_State.nWaitsDone = 3;
    return nReply == 1;
}

// Reads the stored header again because m_Header now holds the reserve frame's header. It sets the
// GSM flag alone, zeroes size words 0 to 5 and keeps words 6 and 7.
bool CLegacyRun::GsmPart()
{
    m_Clock.Sleep(LEGACY_PAUSE_BEFORE_GSM_MS);
    ShowStep(IDS_LEGACY_STEP7);

    BYTE header[IMAGE_HEADER_SIZE];
    if (!ReadAt(0, header, IMAGE_HEADER_SIZE))
        return false;
    WriteLE32(header + OFFSET_IMAGE_FLAG, LEGACY_GSM_FLAG);
    for (DWORD i = SIZE_WORD_OS; i < SIZE_WORD_GSM1; ++i)
        SetSizeWord(header, i, 0);
    StampHeader(header);

    // The header declares both MOT parts in full, so the frame carries the header and
    // both parts whole.
    QWORD qwParts = static_cast<QWORD>(m_dwGsm1) + m_dwGsm2;
    // PartsLieInFile has already bounded both parts together, so the DWORD cast below is exact.
    if (qwParts > POSITION_MAX || !m_Staging.Rewrite() || !m_Staging.Append(header, IMAGE_HEADER_SIZE) ||
        !CopyToStaging(m_qwGsmOffset, static_cast<DWORD>(qwParts)) || !SendStaging())
        return false;

    ShowStep(IDS_LEGACY_STEP8);
    return Wait(LEGACY_LIMIT_GSM_MS, LEGACY_REPLY_EDGE_OK) == 1;
}

void CLegacyRun::Release()
{
    m_pTransport.reset();
    if (m_pImage != nullptr)
        std::fclose(m_pImage);
    m_pImage = nullptr;
    m_Staging.Close();
}
}

// awake is declared before run, so the sleep hold ends only after the run's destructor has closed
// the port and the files.
int RunLegacyUpdate(const LEGACY_RUN_CONFIG& config)
{
    // The PC stays awake for the whole run, whatever its result.
    CSleepGuardHold awake(config.pSleepGuard);
    CLegacyRun run(config);
    return run.Run();
}

// Returns 0 whatever the result; the window learns the result only through EndDialog, and with no
// window the result is dropped.
int UpdateRun(const LEGACY_RUN_CONFIG& config)
{
    int nResult = RunLegacyUpdate(config);
    if (config.pView != nullptr)
        config.pView->EndDialog(nResult);
    return 0;
}
