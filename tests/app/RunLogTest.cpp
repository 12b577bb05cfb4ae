// The run log: header, trace lines with their time and thread, facts, the last
// line; the logs folder keeping the newest logs; and a log that cannot be written
// changing nothing for the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/RunLog.h"
#include "common/Sha256.h"
#include "common/Trace.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/RunLogText.h"
#include "testsupport/TestFiles.h"
#include "testsupport/TraceCapture.h"
#include "testsupport/fakes/MemoryLogHost.h"

namespace
{
std::tm TimeOf(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
{
    std::tm when = {};
    when.tm_year = nYear - 1900;
    when.tm_mon = nMonth - 1;
    when.tm_mday = nDay;
    when.tm_hour = nHour;
    when.tm_min = nMinute;
    when.tm_sec = nSecond;
    return when;
}

// The texts of the log's timed lines (trace lines, facts and the last line), in order.
std::vector<std::string> TimedTexts(const std::string& strLog)
{
    std::vector<std::string> texts;
    for (const std::string& strLine : RunLogLines(strLog))
    {
        RUN_LOG_LINE line;
        if (ParseRunLogLine(strLine, &line))
            texts.push_back(line.strText);
    }
    return texts;
}

class RunLogTest : public testing::Test
{
protected:
    CMemoryLogHost m_Host;
    CClock m_Clock{1};
};
}

// A whole log: the header with the program, the host's facts, the image's size,
// digest and parse verdict; then the trace lines of two threads in order with
// their times and thread numbers, whatever their flag; facts; and the last run's
// result as the last line. What the parse traces on the log's own thread is left out.
TEST_F(RunLogTest, HeaderLinesAndResult)
{
    CTempDir dir;
    std::vector<BYTE> image = PatternBytes(300000, 5);
    ASSERT_TRUE(WriteWholeFile(dir.File("temp.dat"), image));

    CRunLog log(m_Host, m_Clock);
    ASSERT_TRUE(log.OpenInLogFolder("vuq", TimeOf(2026, 3, 4, 5, 6, 7)));
    EXPECT_EQ(log.Path(), "logs/20260304-050607-vuq.log");
    EXPECT_EQ(log.Folder(), "logs/");
    log.AddProgram("vuq");
    log.AddHeader("TEMP", dir.Path().c_str());
    log.DescribeImage(dir.File("temp.dat"), [](const char*) {
        Trace(false, "COSUtil::Init++\r\n");   // the parse traces on the log's thread
        return std::string("1 (ok)");
    });
    log.Start();
    EXPECT_EQ(CRunLog::Attached(), &log);
    Trace(false, "CUpdateWorker::Run++\r\n");
    std::thread other([] { Trace(true, "CDownloader::OpenUSB++\r\n"); });
    other.join();
    log.Fact("handset versions", "ROM 1.0, GSM 2.0");
    Trace(false, "two\r\nlines\r\n");
    log.SetRunResult(18, "Sending the update to the handset failed.");
    Trace(false, "CUpdateWorker::Run--\r\n");
    log.SetRunResult(1, "The handset was updated successfully.");
    log.Close();
    EXPECT_EQ(CRunLog::Attached(), nullptr);
    EXPECT_EQ(m_Host.OpenCount(), 0);

    std::vector<std::string> lines = RunLogLines(m_Host.Text("logs/20260304-050607-vuq.log"));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "VUQ run log");
    size_t nBlank = 1;
    while (nBlank < lines.size() && !lines[nBlank].empty())
        ++nBlank;
    std::vector<std::string> header(lines.begin() + 1, lines.begin() + static_cast<long>(nBlank));
    EXPECT_EQ(header[0].rfind("program: vuq ", 0), 0u) << header[0];
    std::vector<std::string> expected = {"TEMP: " + dir.Path(), "system: memory",
                                         "image file: " + dir.File("temp.dat"), "image size: 300000 bytes",
                                         "image sha256: " + Sha256Hex(image.data(), image.size()),
                                         "image parse: 1 (ok)"};
    EXPECT_EQ(std::vector<std::string>(header.begin() + 1, header.end()), expected);

    std::vector<RUN_LOG_LINE> body;
    for (size_t i = nBlank + 1; i < lines.size(); ++i)
    {
        RUN_LOG_LINE line;
        if (ParseRunLogLine(lines[i], &line))
            body.push_back(line);
        else
            body.back().strText += "|" + lines[i].substr(lines[i].find_first_not_of(' '));
    }
    std::vector<std::string> texts;
    for (const RUN_LOG_LINE& line : body)
        texts.push_back(line.strText);
    std::vector<std::string> expectedTexts = {
        "CUpdateWorker::Run++",
        "CDownloader::OpenUSB++",
        "** handset versions: ROM 1.0, GSM 2.0",
        "two|lines",
        "** update run result: 18 (Sending the update to the handset failed.)",
        "CUpdateWorker::Run--",
        "** update run result: 1 (The handset was updated successfully.)",
        "** run result: 1 (The handset was updated successfully.)",
    };
    EXPECT_EQ(texts, expectedTexts);
    ASSERT_EQ(body.size(), expectedTexts.size());
    EXPECT_EQ(body[0].nThread, 1u);
    EXPECT_EQ(body[1].nThread, 2u) << "another thread, another number";
    EXPECT_EQ(body[2].nThread, 1u);
    for (size_t i = 1; i < body.size(); ++i)
        EXPECT_LE(body[i - 1].nMs, body[i].nMs);
}

// The log sink takes the place of another sink and passes every line on to the one
// it is given (vuqctl -v with --log); a run without an update says so at the end.
TEST_F(RunLogTest, PassesLinesOnAndNamesAMissingRun)
{
    CTraceCapture capture;
    LOG_FILE hOld = m_Host.Create("out/run.log", true);
    ASSERT_TRUE(m_Host.Write(hOld, "an older text", 13));
    m_Host.Close(hOld);
    std::vector<std::string> also;
    {
        CRunLog second(m_Host, m_Clock);
        ASSERT_TRUE(second.OpenFile("out/run.log"));
        EXPECT_EQ(second.Folder(), "out/");
        second.Start([](void* pContext, bool, const char* pszLine) {
            static_cast<std::vector<std::string>*>(pContext)->push_back(pszLine);
        }, &also);
        Trace(false, "seen twice\r\n");
    }
    EXPECT_EQ(also, std::vector<std::string>{"seen twice\r\n"});
    std::string strText = m_Host.Text("out/run.log");
    EXPECT_EQ(strText.find("an older text"), std::string::npos) << "the file was emptied";
    EXPECT_NE(strText.find("seen twice\n"), std::string::npos);
    EXPECT_TRUE(capture.Lines().empty()) << "the log took the capture's place";
    std::vector<std::string> lines = RunLogLines(strText);
    RUN_LOG_LINE last;
    ASSERT_TRUE(ParseRunLogLine(lines.back(), &last));
    EXPECT_EQ(last.strText, "** run result: none (no update was run)");
}

// An image given once the log runs (vuqctl's verb) is described by fact lines when
// measured; one that cannot be read says so.
TEST_F(RunLogTest, ImageLearntDuringTheRun)
{
    CTempDir dir;
    std::vector<BYTE> image = PatternBytes(1000, 9);
    ASSERT_TRUE(WriteWholeFile(dir.File("image.bin"), image));
    CRunLog log(m_Host, m_Clock);
    ASSERT_TRUE(log.OpenFile("run.log"));
    log.Start();
    log.DescribeImage(dir.File("image.bin"), [](const char* pszPath) { return std::string("parsed ") + pszPath; });
    // The log measures it on its own thread: wait for the facts before the next line.
    for (int i = 0; i < 200 && m_Host.Text("run.log").find("image parse") == std::string::npos; ++i)
        m_Clock.Sleep(10);
    log.DescribeImage(dir.File("missing.bin"), nullptr);
    for (int i = 0; i < 200 && m_Host.Text("run.log").find("missing.bin") == std::string::npos; ++i)
        m_Clock.Sleep(10);
    log.Close();
    std::vector<std::string> texts = TimedTexts(m_Host.Text("run.log"));
    std::vector<std::string> expected = {"** image file: " + dir.File("image.bin"), "** image size: 1000 bytes",
                                         "** image sha256: " + Sha256Hex(image.data(), image.size()),
                                         "** image parse: parsed " + dir.File("image.bin"),
                                         "** image file: " + dir.File("missing.bin"),
                                         "** image size: the file cannot be read",
                                         "** run result: none (no update was run)"};
    EXPECT_EQ(texts, expected);
}

// An image given just before the end (a run that failed at once: the log that is
// read most) is still described, and the last line stays last.
TEST_F(RunLogTest, AnImageGivenJustBeforeTheEndIsDescribed)
{
    CTempDir dir;
    std::vector<BYTE> image = PatternBytes(1000, 3);
    ASSERT_TRUE(WriteWholeFile(dir.File("image.bin"), image));
    const std::vector<std::string> expected = {"** image file: " + dir.File("image.bin"), "** image size: 1000 bytes",
                                               "** image sha256: " + Sha256Hex(image.data(), image.size()),
                                               "** run result: none (no update was run)"};
    // The log's thread may take the image before or after it is told to end.
    for (int nRound = 0; nRound < 20; ++nRound)
    {
        CMemoryLogHost host;
        CRunLog log(host, m_Clock);
        ASSERT_TRUE(log.OpenFile("run.log"));
        log.Start();
        log.DescribeImage(dir.File("image.bin"), nullptr);
        log.Close();
        ASSERT_EQ(TimedTexts(host.Text("run.log")), expected) << "round " << nRound;
    }
}

// A file that falls behind (its writes held up) leaves out trace lines past
// LOG_PENDING_MAX, never the facts: the run's result is there, and the last line
// follows the note of what was left out.
TEST_F(RunLogTest, AFileThatFallsBehindKeepsTheFactsAndTheLastLine)
{
    CRunLog log(m_Host, m_Clock);
    ASSERT_TRUE(log.OpenFile("run.log"));
    m_Host.SetWritesHeld(true);   // the header's write waits
    log.Start();
    const std::string strFiller(200, 'x');
    const size_t nLines = LOG_PENDING_MAX / strFiller.size() + 100;
    for (size_t i = 0; i < nLines; ++i)
        Trace(false, "%s\r\n", strFiller.c_str());
    log.Fact("handset versions", "1.0 / 2.0");
    log.SetRunResult(1, "ok");
    m_Host.SetWritesHeld(false);
    log.Close();

    std::vector<std::string> lines = RunLogLines(m_Host.Text("run.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_GE(FindRunLogLine(lines, "** handset versions: 1.0 / 2.0"), 0);
    EXPECT_GE(FindRunLogLine(lines, "** update run result: 1 (ok)"), 0);
    EXPECT_NE(lines[lines.size() - 2].find("trace lines left out: the log file fell behind"), std::string::npos)
        << lines[lines.size() - 2];
    RUN_LOG_LINE last;
    ASSERT_TRUE(ParseRunLogLine(lines.back(), &last)) << lines.back();
    EXPECT_EQ(last.strText, "** run result: 1 (ok)");
}

// The logs folder keeps the newest RUN_LOG_KEEP logs: opening the 21st removes the
// oldest, however many there were; files of other names stay; two starts in one
// second get two files.
TEST_F(RunLogTest, KeepsTheNewestLogs)
{
    struct CASE
    {
        int nBefore;
        int nRemoved;
    };
    for (CASE test : {CASE{19, 0}, CASE{20, 1}, CASE{25, 6}})
    {
        CMemoryLogHost host;
        std::vector<std::string> names;
        for (int i = 0; i < test.nBefore; ++i)
        {
            char szName[64];
            std::snprintf(szName, sizeof(szName), "202601%02d-120000-%s.log", i + 1, i % 2 ? "vuq" : "vuq-legacy");
            names.push_back(szName);
            host.AddFile(szName);
        }
        host.AddFile("notes.txt");
        host.AddFile("20260101-x.log");
        CRunLog log(host, m_Clock);
        ASSERT_TRUE(log.OpenInLogFolder("vuq-legacy", TimeOf(2026, 2, 1, 0, 0, 0)));
        std::vector<std::string> left = host.Names();
        std::vector<std::string> expected(names.begin() + test.nRemoved, names.end());
        expected.push_back("20260201-000000-vuq-legacy.log");
        expected.push_back("20260101-x.log");
        expected.push_back("notes.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << test.nBefore << " logs before";
    }

    CRunLog first(m_Host, m_Clock);
    CRunLog second(m_Host, m_Clock);
    ASSERT_TRUE(first.OpenInLogFolder("vuq", TimeOf(2026, 2, 1, 0, 0, 0)));
    ASSERT_TRUE(second.OpenInLogFolder("vuq", TimeOf(2026, 2, 1, 0, 0, 0)));
    EXPECT_EQ(second.Path(), "logs/20260201-000000-2-vuq.log");
}

// No logs folder, a file that cannot be made, writes that fail: the log is not
// attached (the sink that was there keeps every line) or stops writing, and every
// call stays harmless.
TEST_F(RunLogTest, UnwritableLogChangesNothing)
{
    for (int nCase = 0; nCase < 2; ++nCase)
    {
        CMemoryLogHost host;
        host.SetNoFolder(nCase == 0);
        host.SetCreateFails(nCase == 1);
        CTraceCapture capture;
        CRunLog log(host, m_Clock);
        EXPECT_FALSE(log.OpenInLogFolder("vuq", TimeOf(2026, 2, 1, 0, 0, 0)));
        EXPECT_TRUE(log.Path().empty());
        log.Start();
        EXPECT_EQ(CRunLog::Attached(), nullptr);
        Trace(false, "still captured\r\n");
        log.Fact("handset versions", "x");
        log.SetRunResult(1, "ok");
        log.Close();
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"still captured\r\n"});
        EXPECT_TRUE(host.Names().empty());
    }

    m_Host.SetWritesFail(true);
    CRunLog log(m_Host, m_Clock);
    ASSERT_TRUE(log.OpenInLogFolder("vuq", TimeOf(2026, 2, 1, 0, 0, 0)));
    log.Start();
    for (int i = 0; i < 1000; ++i)
        Trace(false, "line %d\r\n", i);
    log.Close();
    EXPECT_EQ(m_Host.WriteCalls(), 1) << "after the first failed write the log writes no more";
    EXPECT_EQ(m_Host.OpenCount(), 0);
}

// Only "YYYYMMDD-HHMMSS...log" names are the folder's logs.
TEST(RunLogNames, RotatedNames)
{
    struct CASE
    {
        const char* pszName;
        bool bRotated;
    };
    const CASE CASES[] = {
        {"20260101-120000-vuq.log", true},   {"20260101-120000-2-vuq-legacy.log", true},
        {"20260101-120000.log", false},      {"2026010-1120000-vuq.log", false},
        {"20260101-12000a-vuq.log", false},  {"20260101-120000-vuq.txt", false},
        {"notes.log", false},
    };
    for (const CASE& test : CASES)
        EXPECT_EQ(CRunLog::IsRotatedName(test.pszName), test.bRotated) << test.pszName;
}
