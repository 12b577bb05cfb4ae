// vuqctl's progress view in process, on clocks the test moves: what each output
// shows of the bytes, the stages, the port waits and the message boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/TerminalProgressView.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/fakes/ManualClock.h"

namespace
{
// A view whose output and messages go to files of a temporary folder.
class CViewUnderTest
{
public:
    // The members are built in declaration order, so the folder, both clocks and both files exist
    // before the view receives them. Opening with "w+b" lets each handle be written by the view
    // and then read back through the same handle.
    explicit CViewUnderTest(int nOutput, int nBars = 1)
        : m_pOut(std::fopen(m_Dir.File("out.txt").c_str(), "w+b")),
          m_pErr(std::fopen(m_Dir.File("err.txt").c_str(), "w+b")),
          m_View(nOutput, nBars, m_RealClock, m_pOut, m_pErr)
    {
        // The run clock, which starts at 5000, times the port waits; in the terminal test the real
        // clock paces the speed figure, since 512 KiB over 1000 ms of it shows 512.0 KiB/s.
        m_View.SetRunClock(&m_RunClock);
    }
    ~CViewUnderTest()
    {
        // Finish runs while both files are still open, so its last output lands in them before
        // they are closed.
        m_View.Finish();
        std::fclose(m_pOut);
        std::fclose(m_pErr);
    }

    static std::string ReadBack(std::FILE* pFile)
    {
        // Flushing moves the view's buffered writes into the file and lets the handle switch from
        // writing to reading; rewind then makes every call return the whole output so far.
        std::fflush(pFile);
        std::rewind(pFile);
        std::string strText;
        char buf[4096];
        size_t nRead = 0;
        while ((nRead = std::fread(buf, 1, sizeof(buf), pFile)) > 0)
            strText.append(buf, nRead);
        return strText;
    }
    std::string Out() { return ReadBack(m_pOut); }
    std::string Err() { return ReadBack(m_pErr); }
    std::vector<nlohmann::json> Objects()
    {
        std::vector<nlohmann::json> objects;
        std::istringstream lines(Out());
        std::string strLine;
        while (std::getline(lines, strLine))
        {
            // With exceptions off, a line that is not JSON parses to a discarded value instead of
            // throwing, and the check below reports that line.
            objects.push_back(nlohmann::json::parse(strLine, nullptr, false));
            EXPECT_TRUE(objects.back().is_object()) << strLine;
        }
        return objects;
    }

    CTempDir m_Dir;
    CManualClock m_RealClock;
    CManualClock m_RunClock{5000};
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    CTerminalProgressView m_View;
};
}

// Progress lines print only when the tenth of the total changes: 50 of 1000 prints 5%, 120 prints
// 12%, 130 is still in the same tenth and prints nothing, then 99% and 100% print. The 30-cell bar
// rounds down, so 120 of 1000 fills 3.6 cells and shows 3 '#'.
TEST(TerminalProgressViewTest, LinesGoByStageTenthAndWaitNotByTheRunsBars)
{
    CViewUnderTest test(PROGRESS_OUTPUT_LINES);
    CTerminalProgressView& view = test.m_View;
    view.SetTotal(1000);
    view.SetPortName("/dev/ttyACM0");
    view.OnWaitStart(WATCHED_EVENT_ARRIVAL, 5000, 60000);
    view.OnWaitEnd(WATCHED_EVENT_ARRIVAL, EVENT_SIGNALLED);
    view.SetCaption("STEP 2 : Download system program");
    // The run's own bar starts again at each stage; it is not what is shown.
    view.GetBar(PROGRESS_BAR_OVERALL)->SetRange(0, 10);
    // 9 of 10 would read 90%, yet the lines show the byte fraction instead.
    view.GetBar(PROGRESS_BAR_OVERALL)->SetPos(9);
    for (QWORD qwSent : {50, 120, 130, 990, 1000})
        view.OnSent(qwSent, qwSent == 1000 ? 2 : 0, 0);
    // A 15000 ms limit is printed as "up to 15 s"; the wait start of 9000 does not appear in the
    // line.
    view.OnWaitStart(WATCHED_EVENT_REMOVAL, 9000, 15000);
    view.Finish();
    EXPECT_EQ(test.Out(), "waiting for the handset's download port (/dev/ttyACM0), up to 60 s\n"
                          "STEP 2 : Download system program\n"
                          "[#.............................]   5%  STEP 2 : Download system program\n"
                          "[###...........................]  12%  STEP 2 : Download system program\n"
                          "[#############################.]  99%  STEP 2 : Download system program\n"
                          "[##############################] 100%  STEP 2 : Download system program\n"
                          "waiting for the handset to leave the bus after phase 1 (/dev/ttyACM0), up to 15 s\n");
    EXPECT_EQ(view.BytesSent(), 1000u);
}

TEST(TerminalProgressViewTest, ReopeningIsAWaitOnceAnOpenFailedMidRun)
{
    CViewUnderTest test(PROGRESS_OUTPUT_JSON, 2);
    CTerminalProgressView& view = test.m_View;
    view.SetTotal(100000);
    view.SetPortName("/tmp/ttyVUQ");
    // The 68 s is shown as given: the 8000 ms advance below does not lower it.
    view.ShowReopenWait(68000);
    // Probes before anything was sent are the start's business, not a return.
    view.OnPortOpen(false);
    view.OnPortOpen(true);
    view.OnPortClosed();
    view.OnSent(40000, 1, 0);
    view.OnPortClosed();
    test.m_RunClock.Advance(8000);
    // This is the first failed open after bytes were sent, and it emits the single "return" wait;
    // the later failures and reopenings add no second one.
    view.OnPortOpen(false);
    view.OnPortOpen(false);
    view.OnPortOpen(true);
    view.OnPortClosed();
    view.OnPortOpen(true);

    std::vector<nlohmann::json> waits;
    for (const nlohmann::json& object : test.Objects())
        if (object["kind"] == "wait")
            waits.push_back(object);
    ASSERT_EQ(waits.size(), 1u) << test.Out();
    EXPECT_EQ(waits[0]["for"], "return");
    EXPECT_EQ(waits[0]["name"], "/tmp/ttyVUQ");
    EXPECT_EQ(waits[0]["seconds"], 68.0);
}

TEST(TerminalProgressViewTest, TerminalLineCountsTheWaitDownAndShowsSpeed)
{
    CViewUnderTest test(PROGRESS_OUTPUT_TERMINAL);
    CTerminalProgressView& view = test.m_View;
    view.SetTotal(2 * 1024 * 1024);
    view.SetPortName("COM3");
    view.OnWaitStart(WATCHED_EVENT_ARRIVAL, test.m_RunClock.GetTickCount(), 60000);
    // After 3500 ms of the 60000 ms wait, 56.5 s remain and the line rounds this up to 57 s.
    test.m_RunClock.Advance(3500);
    test.m_RealClock.Advance(1000);
    view.Redraw();
    view.OnWaitEnd(WATCHED_EVENT_ARRIVAL, EVENT_SIGNALLED);
    view.SetCaption("STEP 6 : Download OS");
    // "\r\033[K" returns to the start of the line and clears it, so each update redraws one line
    // in place.
    view.OnSent(512 * 1024, 0, 512 * 1024);
    test.m_RealClock.Advance(1000);
    // A total of 1 MiB of 2 MiB fills half the 30 cells, 15 of them; the remaining 1 MiB at 512
    // KiB/s gives "0:02 left".
    view.OnSent(1024 * 1024, 0, 1024 * 1024);
    view.Finish();

    std::string strOut = test.Out();
    EXPECT_NE(strOut.find("\r\033[K[..............................]   0%  waiting for the handset's download port "
                          "(COM3): 60 s left"),
              std::string::npos)
        << strOut;
    EXPECT_NE(strOut.find("waiting for the handset's download port (COM3): 57 s left"), std::string::npos) << strOut;
    // 512 KiB in one second: the other MiB takes two.
    EXPECT_NE(strOut.find("\r\033[K[###############...............]  50%  STEP 6 : Download OS  1.0 MiB / 2.0 MiB  "
                          "512.0 KiB/s  0:02 left\n"),
              std::string::npos)
        << strOut;
    // Finish ends the in-place line with a newline, so the output does not end mid-line.
    EXPECT_EQ(strOut.back(), '\n');
}

TEST(TerminalProgressViewTest, MessageBoxesAreLinesAndObjectsAndQuestionsAreAnsweredNo)
{
    CViewUnderTest test(PROGRESS_OUTPUT_JSON);
    CTerminalProgressView& view = test.m_View;
    EXPECT_EQ(view.MessageBox("No USB connect detected", "Warning", MB_STYLE_OK), MB_ANSWER_OK);
    // Questions are answered no without waiting for a reply.
    EXPECT_EQ(view.MessageBox("Go on?", "Question", MB_STYLE_YESNO), MB_ANSWER_NO);
    view.MuteMessages();
    // After MuteMessages the box still returns OK but writes nothing, so the output keeps two
    // objects and stderr keeps two "caption: text" lines.
    EXPECT_EQ(view.MessageBox("after the stop", "Warning", MB_STYLE_OK), MB_ANSWER_OK);
    std::vector<nlohmann::json> objects = test.Objects();
    ASSERT_EQ(objects.size(), 2u) << test.Out();
    EXPECT_EQ(objects[0]["kind"], "message");
    EXPECT_EQ(objects[0]["caption"], "Warning");
    EXPECT_EQ(objects[0]["text"], "No USB connect detected");
    EXPECT_EQ(objects[0]["answer"], "ok");
    EXPECT_EQ(objects[1]["answer"], "no");
    EXPECT_EQ(test.Err(), "Warning: No USB connect detected\nQuestion: Go on?\n");
}
