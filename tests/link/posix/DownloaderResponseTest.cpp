/*
 * Checks how the link drives its progress bar and handles the handset's reply lines. SetupProgress
 * sets the bar's range and start position from a count and a download stage, and ProcessDownload
 * moves the bar once per full piece. ProcessResponse matches a reply against an ordered table of
 * texts: it shows a box for error replies and moves the bar on LENGTH and step replies.
 * GetResponse reads one line from the port, within a time limit and with paced retries.
 * WaitAndProcessResponse repeats read and match until the required reply, a fatal reply or its own
 * time limit. Some tests use the fixture's fake driver and clock, others a real pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "image/OSUtil.h"
#include "link/Downloader.h"
#include "testsupport/LinkTestFixture.h"
#include "platform/posix/TtyPortDriver.h"
#include "testsupport/fakes/RecordingProgressView.h"
#include "res/Strings.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/posix/PtyPair.h"
#include "testsupport/TraceCapture.h"

namespace
{
class LinkFixture : public CLinkTest
{
};
}

// The range is 5 × count − 1, and a count of 0 gives 0. The start position is stage × count − 1,
// never below 0: count 3 gives range 14, and at stage 3 position 8.
TEST(SetupProgress, RangeAndStartPositionFollowTheSinglePrecisionRule)
{
    struct CASE
    {
        DWORD dwCount;
        int nStage;
        int nRange;
        int nPos;
    };
    const CASE cases[] = {
        {1, 2, 4, 1},   {1, 3, 4, 2},   {1, 4, 4, 3},   {3, 2, 14, 5},  {3, 3, 14, 8},
        {3, 4, 14, 11}, {10, 2, 49, 19}, {10, 3, 49, 29}, {10, 4, 49, 39}, {0, 2, 0, 0},
        {1, 0, 4, 0},   {120, 2, 599, 239},
    };
    for (const CASE& c : cases)
    {
        CRecordingProgressView view;
        EXPECT_EQ(SetupProgress(c.dwCount, view.GetBar(PROGRESS_BAR_OVERALL), c.nStage), c.nRange) << c.dwCount;
        int nLower = -1;
        int nUpper = -1;
        view.Bar(0).GetRange(&nLower, &nUpper);
        EXPECT_EQ(nLower, 0);
        EXPECT_EQ(nUpper, c.nRange);
        EXPECT_EQ(view.Bar(0).GetPos(), c.nPos) << c.dwCount << " stage " << c.nStage;
    }
    // With no bar the range is still returned; 5 × 13421773 − 1 still fits in an int.
    for (DWORD dwCount : {1u, 2u, 7u, 1000u, 349525u, 13421773u})
        EXPECT_EQ(SetupProgress(dwCount, nullptr, 0), static_cast<int>(5 * dwCount - 1)) << dwCount;
}

TEST_F(LinkFixture, ProgressMovesOnePositionPerFullPieceFromStage2)
{
    CRecordingProgressView view;
    CDownloader link(m_Context);
    link.m_pAttachedDlg = &view;
    link.AddUSB("/dev/fake");
    ASSERT_TRUE(link.OpenUSB(0));
    COSUtil util;
    // 12288 × 3 + 5 bytes make three full pieces and one short one, so the count is 3 and the
    // range 14.
    std::vector<BYTE> buf(12288 * 3 + 5);
    util.m_pBuf = buf.data();
    util.m_nBufLen = static_cast<DWORD>(buf.size());

    link.SetDownloadStage(DOWNLOAD_STAGE_ADDON);
    ASSERT_EQ(link.ProcessDownload(&util, 0, 0), DOWNLOAD_OK);
    int nUpper = 0;
    view.Bar(0).GetRange(nullptr, &nUpper);
    EXPECT_EQ(nUpper, 14);
    // Four pieces, three steps: the range allows positions 6, 7 and 8 (start 5), and more.
    std::vector<int> positions;
    for (const RECORDED_BAR_STATE& state : view.Bar(0).History())
        positions.push_back(state.nPos);
    // Position 0 comes from setting the range, 5 is the stage start, then one move per written
    // piece.
    EXPECT_EQ(positions, (std::vector<int>{0, 5, 6, 7, 8, 9}));
    // Percents are position × 100 / range, cut down: 6 × 100 / 14 gives 42, 9 × 100 / 14 gives 64.
    EXPECT_EQ(view.Percents(), (std::vector<std::string>{"42", "50", "57", "64"}));

    // The stages below DOWNLOAD_STAGE_ADDON leave the bar and the percent box alone.
    for (int nStage : {DOWNLOAD_STAGE_START, DOWNLOAD_STAGE_ADDON - 1})
    {
        // A fresh view per stage, so any bar or percent call would show up.
        CRecordingProgressView quiet;
        link.m_pAttachedDlg = &quiet;
        link.SetDownloadStage(nStage);
        ASSERT_EQ(link.ProcessDownload(&util, 0, 0), DOWNLOAD_OK);
        EXPECT_TRUE(quiet.Bar(0).History().empty());
        EXPECT_TRUE(quiet.Percents().empty());
    }

    // Less than one full piece: range 0, position 0, no movement.
    CRecordingProgressView small;
    link.m_pAttachedDlg = &small;
    link.SetDownloadStage(DOWNLOAD_STAGE_ADDON_UPDATE);
    // A 100-byte frame holds no full piece, so the count is 0.
    std::vector<BYTE> tiny(100);
    util.m_pBuf = tiny.data();
    util.m_nBufLen = 100;
    ASSERT_EQ(link.ProcessDownload(&util, 0, 0), DOWNLOAD_OK);
    int nLower = -1;
    small.Bar(0).GetRange(&nLower, &nUpper);
    EXPECT_EQ(nUpper, 0);
    EXPECT_EQ(small.Bar(0).GetPos(), 0);
    EXPECT_TRUE(small.Percents().empty());

    // Without a progress window the frame still goes out.
    link.m_pAttachedDlg = nullptr;
    // The buffer again makes four pieces with no view attached.
    m_Driver.ClearWrites();
    util.m_pBuf = buf.data();
    util.m_nBufLen = static_cast<DWORD>(buf.size());
    EXPECT_EQ(link.ProcessDownload(&util, 0, 0), DOWNLOAD_OK);
    EXPECT_EQ(m_Driver.WrittenPieces().size(), 4u);
}

TEST_F(LinkFixture, RepliesAreClassifiedByTheFirstMatchingRow)
{
    struct CASE
    {
        const char* pszReply;
        int nId;
        const char* pszName;
    };
    const CASE cases[] = {
        {"EDGE program ok!\n", ID_EDGEOK, "ID_EDGEOK"},
        {"Flash Incorrect.\n", ID_NFERR, "ID_NFERR"},
        {"Reserved region ok.\n", ID_RESERVEOK, "ID_RESERVEOK"},
        {"OS program ok!\n", ID_OSOK, "ID_OSOK"},
        {"OS program failed!\n", ID_OSERR, "ID_OSERR"},
        {"OEM program failed.\n", ID_OEMERR, "ID_OEMERR"},
        {"OS not compatible.\n", ID_OSNOTMATCH, "ID_OSNOTMATCH"},
        {"device reset.\n", ID_RESET, "ID_RESET"},
        {".\n", ID_STEP, "ID_STEP"},
        {"EDGE program error!\n", ID_EDGEERR, "ID_EDGEERR"},
        {"120 LENGTH\n", ID_LENGTH, "ID_LENGTH"},
        {"", ID_NOT_DEFINE, "ID_NOT_DEFINE"},
        // Order of the rows decides, and "contains" is a substring test.
        {"EDGE program ok!\nOS program ok!\n", ID_EDGEOK, "ID_EDGEOK"},
        {"OS program ok!\nFlash Incorrect.\n", ID_NFERR, "ID_NFERR"},
        {"Reserved region ok.\nOS program ok!\n", ID_RESERVEOK, "ID_RESERVEOK"},
        {"xx OS program ok!\n", ID_OSOK, "ID_OSOK"},
        {"device reset.\nLENGTH\n", ID_RESET, "ID_RESET"},
        {".\nLENGTH", ID_LENGTH, "ID_LENGTH"},   // a step must be exactly ".\n"
        {"..\n", ID_NOT_DEFINE, "ID_NOT_DEFINE"},
        {". \n", ID_NOT_DEFINE, "ID_NOT_DEFINE"},
        {"os program ok!\n", ID_NOT_DEFINE, "ID_NOT_DEFINE"},
        {"OS program ok!", ID_NOT_DEFINE, "ID_NOT_DEFINE"},
    };
    CRecordingProgressView view;
    CDownloader link(m_Context);
    link.m_pAttachedDlg = &view;
    // The link and view are shared across replies; only the trace capture is fresh per case.
    for (const CASE& c : cases)
    {
        CTraceCapture capture;
        EXPECT_EQ(link.ProcessResponse(c.pszReply), c.nId) << c.pszReply;
        EXPECT_EQ(capture.Count(std::string("response id = ") + c.pszName), 1) << c.pszReply;
        // The exit line "ProcessResponse --" is traced only for replies that match no row.
        EXPECT_EQ(capture.Count("CDownloader::ProcessResponse --"), c.nId == ID_NOT_DEFINE ? 1 : 0);
    }
}

TEST_F(LinkFixture, ErrorRepliesShowTheirBoxOnTheWindowOrOnTheirOwn)
{
    struct CASE
    {
        const char* pszReply;
        UINT nText;
    };
    // The five error replies, each paired with the text its box must show.
    const CASE cases[] = {
        {"Flash Incorrect.\n", IDS_FLASH_TYPE_NOT_MATCH}, {"OS program failed!\n", IDS_OS_PROGRAM_FAIL},
        {"OEM program failed.\n", IDS_OEM_PROGRAM_FAIL},  {"OS not compatible.\n", IDS_OS_NOT_COMPATIBLE},
        {"EDGE program error!\n", IDS_EDGE_UPDATE_FAIL},
    };
    CRecordingProgressView view;
    CDownloader link(m_Context);
    link.m_pAttachedDlg = &view;
    for (const CASE& c : cases)
        link.ProcessResponse(c.pszReply);
    // A success reply shows no box, so exactly five are recorded.
    link.ProcessResponse("OS program ok!\n");
    std::vector<RECORDED_MESSAGE_BOX> boxes = view.MessageBoxes();
    ASSERT_EQ(boxes.size(), 5u);
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_EQ(boxes[i].strText, LoadVuqString(cases[i].nText));
        EXPECT_EQ(boxes[i].strCaption, "ERROR");
        EXPECT_EQ(boxes[i].uStyle, MB_STYLE_ICONERROR | MB_STYLE_TOPMOST);
    }
    EXPECT_EQ(std::string(LoadVuqString(IDS_FLASH_TYPE_NOT_MATCH)), "flash type not match");
    // With a view attached the boxes go to the view, never to the fixture's box.
    EXPECT_TRUE(m_Box.Boxes().empty());

    link.m_pAttachedDlg = nullptr;
    CTraceCapture capture;
    // Without a view the box goes to the fixture's box and the trace notes the missing dialog.
    link.ProcessResponse("OS program failed!\n");
    ASSERT_EQ(m_Box.Boxes().size(), 1u);
    EXPECT_EQ(m_Box.Boxes()[0].strText, "os program fail");
    EXPECT_TRUE(capture.Contains("No attached dialog"));
}

TEST_F(LinkFixture, LengthAndStepRepliesDriveTheBar)
{
    CRecordingProgressView view;
    CDownloader link(m_Context);
    link.m_pAttachedDlg = &view;
    link.SetDownloadStage(DOWNLOAD_STAGE_ADDON);
    int nUpper = 0;

    EXPECT_EQ(link.ProcessResponse("120 LENGTH\n"), ID_LENGTH);
    view.Bar(0).GetRange(nullptr, &nUpper);
    // A count of 120 gives range 599 and, at this stage, start 239, as in SetupProgress.
    EXPECT_EQ(nUpper, 599);
    EXPECT_EQ(view.Bar(0).GetPos(), 239);
    EXPECT_EQ(link.ProcessResponse(".\n"), ID_STEP);
    EXPECT_EQ(view.Bar(0).GetPos(), 240);
    // 240 × 100 / 599 is 40.06, shown as "40 %".
    EXPECT_EQ(view.Percents().back(), "40 %");

    // At the upper limit a step changes nothing.
    view.Bar(0).SetPos(599);
    size_t nPercents = view.Percents().size();
    link.ProcessResponse(".\n");
    EXPECT_EQ(view.Bar(0).GetPos(), 599);
    EXPECT_EQ(view.Percents().size(), nPercents);

    // The word first: the number reads 0, so range and position 0, and no step moves.
    link.ProcessResponse("LENGTH 120\n");
    view.Bar(0).GetRange(nullptr, &nUpper);
    EXPECT_EQ(nUpper, 0);
    EXPECT_EQ(view.Bar(0).GetPos(), 0);
    link.ProcessResponse(".\n");
    EXPECT_EQ(view.Bar(0).GetPos(), 0);

    // Below DOWNLOAD_STAGE_ADDON a step does not move the bar.
    link.ProcessResponse("10 LENGTH\n");
    int nPos = view.Bar(0).GetPos();
    link.SetDownloadStage(DOWNLOAD_STAGE_ADDON - 1);
    link.ProcessResponse(".\n");
    EXPECT_EQ(view.Bar(0).GetPos(), nPos);

    // A negative count reads as a huge unsigned one: the range is clamped to the
    // largest int, and a step at that end neither moves the bar nor overflows.
    link.SetDownloadStage(DOWNLOAD_STAGE_OS);
    // "-5" wraps to a huge unsigned count, and the range is clamped to INT_MAX.
    link.ProcessResponse("-5 LENGTH\n");
    view.Bar(0).GetRange(nullptr, &nUpper);
    EXPECT_EQ(nUpper, INT_MAX);
    view.Bar(0).SetPos(INT_MAX);
    link.ProcessResponse(".\n");
    EXPECT_EQ(view.Bar(0).GetPos(), INT_MAX);
}

TEST_F(LinkFixture, FailingReadsArePacedUntilTheLineLimit)
{
    // Every read fails at once: the line still ends after its 200000 ms, in pauses
    // of 100 ms rather than a loop that never lets the processor go.
    CDownloader link(m_Context);
    link.AddUSB("/dev/gone");
    ASSERT_TRUE(link.OpenUSB(0));
    m_Driver.SetReadsFail(true);
    char szReply[REPLY_BUFFER_SIZE] = {};
    // A line that only ever fails to read ends empty and returns false.
    EXPECT_FALSE(link.GetResponse(0, szReply));
    EXPECT_STREQ(szReply, "");
    std::vector<DWORD> sleeps = m_Clock.Sleeps();
    // 200000 ms in 100 ms pauses is 2000 sleeps.
    ASSERT_EQ(sleeps.size(), 2000u);
    EXPECT_EQ(sleeps.front(), 100u);
}

namespace
{
// The link on one end of a pseudo-terminal, the test on the other.
class PtyReplyFixture : public LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(m_Pty.IsOpen());
        // The driver and clock go into the context before the link is built from it.
        m_Context.pPortDriver = &m_Tty;
        m_Context.pClock = &m_Scaled;
        m_pLink = std::make_unique<CDownloader>(m_Context);
        m_pLink->AddUSB(m_Pty.SlaveName().c_str());
        ASSERT_TRUE(m_pLink->OpenUSB(0));
    }
    void TearDown() override
    {
        // The link and its port go away before the base fixture tears down.
        m_pLink.reset();
        LinkFixture::TearDown();
    }

    CPtyPair m_Pty;
    CTtyPortDriver m_Tty;
    CClock m_Scaled{1000};
    std::unique_ptr<CDownloader> m_pLink;
};
}

TEST_F(PtyReplyFixture, ALineOf255BytesFitsAndA256thByteOverruns)
{
    // 254 bytes plus the line feed is 255 bytes, which fits.
    std::string strLine(254, 'a');
    strLine += '\n';
    ASSERT_TRUE(m_Pty.WriteMaster(strLine + "next\n"));
    char szReply[REPLY_BUFFER_SIZE] = {};
    EXPECT_TRUE(m_pLink->GetResponse(0, szReply));
    EXPECT_EQ(std::string(szReply), strLine);
    // What followed the line feed stays for the next read.
    std::memset(szReply, 0, sizeof(szReply));
    EXPECT_TRUE(m_pLink->GetResponse(0, szReply));
    EXPECT_EQ(std::string(szReply), "next\n");

    CTraceCapture capture;
    // 255 bytes plus the line feed is 256: GetResponse returns false and keeps the first 255.
    ASSERT_TRUE(m_Pty.WriteMaster(std::string(255, 'b') + "\n"));
    std::memset(szReply, 0, sizeof(szReply));
    EXPECT_FALSE(m_pLink->GetResponse(0, szReply));
    EXPECT_TRUE(capture.Contains("buffer overrun"));
    EXPECT_EQ(std::strlen(szReply), 255u);
}

TEST_F(PtyReplyFixture, ASilentLineEndsAfter200000msWithWhatCame)
{
    // No line feed ever comes, so the line ends at its time limit.
    ASSERT_TRUE(m_Pty.WriteMaster("OS pro"));
    char szReply[REPLY_BUFFER_SIZE] = {};
    DWORD dwStart = m_Scaled.GetTickCount();
    // The partial text still counts as a reply, so the call returns true.
    EXPECT_TRUE(m_pLink->GetResponse(0, szReply));
    EXPECT_GE(m_Scaled.GetTickCount() - dwStart, 200000u);
    EXPECT_EQ(std::string(szReply), "OS pro");
}

TEST_F(PtyReplyFixture, TheWaitGoesOnPastNonFatalRepliesAndStopsAtFatalOnes)
{
    struct CASE
    {
        std::string strReplies;
        int nRequired;
        bool bResult;
        size_t nBoxes;
    };
    // LENGTH, steps, garbage, empty lines, other successes and the OEM failure (which shows a box)
    // are passed over. Flash, OS, compatibility and EDGE errors end the wait with false even
    // though the wanted reply follows. A 300-byte line overruns and ends it with no box.
    const CASE cases[] = {
        {"3 LENGTH\n.\n.\nOS program ok!\n.\nReserved region ok.\n", ID_RESERVEOK, true, 0},
        {"OEM program failed.\nReserved region ok.\n", ID_RESERVEOK, true, 1},
        {"garbage\n\nOS program ok!\n", ID_OSOK, true, 0},
        {"Flash Incorrect.\nReserved region ok.\n", ID_RESERVEOK, false, 1},
        {"OS program failed!\nOS program ok!\n", ID_OSOK, false, 1},
        {"OS not compatible.\nOS program ok!\n", ID_OSOK, false, 1},
        {"EDGE program error!\nOS program ok!\n", ID_OSOK, false, 1},
        {std::string(300, 'x') + "\nOS program ok!\n", ID_OSOK, false, 0},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.strReplies.substr(0, 40));
        CRecordingProgressView view;
        m_pLink->m_pAttachedDlg = &view;
        ASSERT_TRUE(m_Pty.WriteMaster(c.strReplies));
        CTraceCapture capture;
        EXPECT_EQ(m_pLink->WaitAndProcessResponse(0, c.nRequired), c.bResult);
        EXPECT_EQ(view.MessageBoxes().size(), c.nBoxes);
        EXPECT_EQ(capture.Count("*************required response has got************"), c.bResult ? 1 : 0);
        // Drain what a failed wait left on the line.
        m_pLink->ClosePort(0);
        m_pLink->AddUSB(m_Pty.SlaveName().c_str());
        ASSERT_TRUE(m_pLink->OpenUSB(0));
        std::vector<BYTE> leftover;
        char szReply[REPLY_BUFFER_SIZE];
        while (!c.bResult && m_Pty.IsOpen())
        {
            std::memset(szReply, 0, sizeof(szReply));
            m_pLink->GetResponse(0, szReply);
            if (szReply[0] == '\0')
                break;
        }
    }
}

TEST_F(PtyReplyFixture, TheWaitEndsAfter360000msOfUselessReplies)
{
    CClock fast(4000);
    m_Context.pClock = &fast;
    // The fixture's link must release the port before a second link can open it.
    m_pLink->ClosePort(0);   // the port is held exclusively: one link at a time
    CDownloader link(m_Context);
    link.AddUSB(m_Pty.SlaveName().c_str());
    ASSERT_TRUE(link.OpenUSB(0));
    DWORD dwStart = fast.GetTickCount();
    // Nothing is written, so each line ends empty at its limit until the wait passes 360000 ms.
    EXPECT_FALSE(link.WaitAndProcessResponse(0, ID_OSOK));
    EXPECT_GE(fast.GetTickCount() - dwStart, 360000u);
}

// A node that answers every read at once with nothing (a plain file at its end):
// the reply wait is paced through the clock, about one read per 100 ms of the line
// limit, instead of spinning on the processor until the limit runs out.
TEST(ReplyPacing, APortThatAnswersNothingAtOnceIsPacedNotSpun)
{
    CTempDir dir;
    std::string strPort = dir.File("not-a-tty");
    // A plain file holding one zero byte: reads return at once with nothing.
    std::ofstream(strPort).put('\0');
    CTtyPortDriver tty;
    CFakePortDriver port(tty);   // the production tty driver, counting its reads
    CClock clock(2000);   // the 200000 ms line limit passes in 100 ms
    PlatformContext context;
    context.pClock = &clock;
    context.pPortDriver = &port;
    CDownloader link(context);
    link.AddUSB(strPort.c_str());
    ASSERT_TRUE(link.OpenUSB(0));
    char szReply[REPLY_BUFFER_SIZE] = {};
    // Reads on this port succeed, so the line ends at its limit with true.
    EXPECT_TRUE(link.GetResponse(0, szReply)) << "the line limit passed on a port whose reads succeed";
    // About one read per 100 ms of the 200000 ms limit: 2000 reads, plus a few spare.
    EXPECT_LE(port.ReadCount(), 200000 / 100 + 10);
    link.ClosePort(0);
}
