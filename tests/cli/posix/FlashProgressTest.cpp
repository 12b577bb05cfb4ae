// vuqctl flash's progress for scripts (--json) and for people (a terminal line),
// run as a child process against the virtual handset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/CliRunner.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/posix/ChildProcess.h"
#include "testsupport/posix/PtyPair.h"

namespace
{
// Adds to the CLI fixture one way to get an image; every flashing test here writes the image
// builder's default image as image.dat in the test's folder.
class FlashProgressTest : public CCliTest
{
protected:
    // Returns the path even when the write fails; the failed write is already recorded as a test
    // failure by EXPECT_TRUE.
    std::string WriteImage()
    {
        CImageBuilder image;
        std::string strImage = m_Dir.File("image.dat");
        EXPECT_TRUE(image.WriteTo(strImage));
        return strImage;
    }
};

// Every line of strOut as a JSON object; a line that is none fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& strOut, const std::string& strContext)
{
    std::vector<nlohmann::json> objects;
    std::istringstream lines(strOut);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        // With allow_exceptions set to false, parse returns a discarded value instead of throwing,
        // so one bad line is reported with its context and the loop goes on to the next.
        nlohmann::json object = nlohmann::json::parse(strLine, nullptr, false);
        EXPECT_TRUE(object.is_object() && object.contains("kind")) << strContext << ": not a JSON object: " << strLine;
        // Only objects are kept, so later lookups by key run on objects alone; an object missing
        // "kind" is reported above but still kept.
        if (object.is_object())
            objects.push_back(object);
    }
    return objects;
}

// Any kind outside this set fails JsonLinesDescribeTheRun, though that object is still counted.
const std::set<std::string> KINDS = {"stage", "progress", "message", "wait", "signal", "handset", "result"};

// A figure such as "12.5 KiB" in bytes.
double Bytes(double dValue, const std::string& strUnit)
{
    // Units are binary: "12.5 KiB" gives 12.5 × 1024 = 12800 bytes. Any other unit, such as a
    // plain "B", leaves the figure as it is.
    if (strUnit == "KiB")
        return dValue * 1024;
    if (strUnit == "MiB")
        return dValue * 1024 * 1024;
    return dValue;
}
}

// Runs flash --json once per case and checks the stream as a whole. Byte counts never go back and
// never pass their total, waits name what they await within 60 s, and a single result object
// closes the stream with the case's code and exit.
TEST_F(FlashProgressTest, JsonLinesDescribeTheRun)
{
    std::string strImage = WriteImage();
    const struct
    {
        std::string strArgs;
        // nExit is the process's exit status and nCode the "code" of the closing result object;
        // every case shown keeps the two equal.
        int nExit;
        int nCode;
        int nFrames;                  // frames sent in all
        std::vector<std::string> kinds;   // kinds that must be there
        const char* pszFirstWait;     // the first wait's "for"; null: the handset may be there already
    } cases[] = {
        // The current run always waits for the handset to leave after phase 1.
        {"--simulate --time-scale 100", 0, 1, 4, {"wait", "stage", "progress", "handset", "result"}, nullptr},
        {"--legacy --simulate --time-scale 100", 0, 1, 5, {"wait", "stage", "progress", "handset", "result"}, "port"},
        {"--simulate --sim-transport in-process --time-scale 100", 0, 1, 4,
         {"wait", "stage", "progress", "handset", "result"}, nullptr},
        // A port that never comes: the wait, the run's message box, the result.
        {"--port " + m_Dir.File("no-such-port") + " --time-scale 1000", 16, 16, 0, {"wait", "message", "result"},
         "port"},
        {"--legacy --port " + m_Dir.File("no-such-port") + " --time-scale 1000", 3, 3, 0, {"wait", "result"}, "port"},
        // A name that is not UTF-8 still gives JSON (with a replacement character).
        {"--port " + m_Dir.File("tty\xff") + " --time-scale 1000", 16, 16, 0, {"wait", "message", "result"}, "port"},
    };
    for (const auto& test : cases)
    {
        // Each case is a separate child run: stdout holds the JSON lines, and stderr holds the
        // text for people.
        CLI_RUN result = Run("flash --json " + test.strArgs + " " + strImage);
        EXPECT_EQ(result.nExit, test.nExit) << test.strArgs << "\n" << result.strErr;
        std::vector<nlohmann::json> objects = JsonLines(result.strOut, test.strArgs);
        // ASSERT ends the whole test on an empty stream, not just this case, because
        // objects.back() below needs at least one object.
        ASSERT_FALSE(objects.empty()) << test.strArgs;

        // operator[] creates a zero entry for a kind never seen, which the required-kinds check
        // below relies on.
        std::map<std::string, int> counts;
        // qwLastSent starts at 0, so the first stage or progress object may report any count.
        // qwTotal always holds the total from the latest such object.
        QWORD qwLastSent = 0;
        QWORD qwTotal = 0;
        // Points into objects, which is not changed afterwards, so the pointer stays valid for the
        // checks after the loop.
        const nlohmann::json* pFirstWait = nullptr;
        for (const nlohmann::json& object : objects)
        {
            std::string strKind = object["kind"];
            EXPECT_TRUE(KINDS.count(strKind)) << test.strArgs << ": unknown kind " << strKind;
            ++counts[strKind];
            // Stage and progress objects both carry bytes_sent and bytes_total, and the two kinds
            // share one monotone sequence: 4096 followed by 8192 passes, while 8192 followed by
            // 4096 fails.
            if (strKind == "progress" || strKind == "stage")
            {
                QWORD qwSent = object["bytes_sent"];
                EXPECT_GE(qwSent, qwLastSent) << test.strArgs << ": bytes sent went back: " << object.dump();
                qwLastSent = qwSent;
                qwTotal = object["bytes_total"];
                EXPECT_LE(qwSent, qwTotal) << test.strArgs << ": " << object.dump();
            }
            if (strKind == "wait")
            {
                // Only the first wait is remembered; later waits are checked for their shape only.
                if (pFirstWait == nullptr)
                    pFirstWait = &object;
                // A wait is for one of three things: the port, the handset's removal, or its
                // return.
                EXPECT_TRUE(object["for"] == "port" || object["for"] == "removal" || object["for"] == "return")
                    << object.dump();
                EXPECT_TRUE(object["name"].is_string()) << object.dump();
                // Seconds must lie in (0, 60]: 59.9 passes, while 0 and 61 fail.
                EXPECT_GT(object["seconds"].get<double>(), 0.0) << object.dump();
                EXPECT_LE(object["seconds"].get<double>(), 60.0) << object.dump();
            }
            if (strKind == "message")
            {
                EXPECT_TRUE(object["caption"].is_string() && object["text"].is_string()) << object.dump();
            }
        }
        for (const std::string& strKind : test.kinds)
            EXPECT_GT(counts[strKind], 0) << test.strArgs << ": no " << strKind << " object\n" << result.strOut;
        // Exactly one result object per run, whatever the exit status.
        EXPECT_EQ(counts["result"], 1) << test.strArgs;
        if (test.pszFirstWait != nullptr)
        {
            ASSERT_NE(pFirstWait, nullptr) << test.strArgs;
            EXPECT_EQ((*pFirstWait)["for"], test.pszFirstWait) << test.strArgs;
            // The link waits on with what is left of its 60 s.
            double dSeconds = (*pFirstWait)["seconds"];
            // The window (59, 60] allows less than a second between the start of the wait and the
            // writing of its object: 59.98 passes and 59.0 fails.
            EXPECT_TRUE(dSeconds > 59.0 && dSeconds <= 60.0) << test.strArgs << ": " << dSeconds;
        }

        // A result written anywhere but last fails here, even though the count above was one.
        const nlohmann::json& last = objects.back();
        ASSERT_EQ(last["kind"], "result") << test.strArgs << ": the result comes last";
        EXPECT_EQ(last["code"], test.nCode) << test.strArgs;
        EXPECT_EQ(last["exit"], test.nExit) << test.strArgs;
        EXPECT_TRUE(last["meaning"].is_string() && !last["meaning"].get<std::string>().empty()) << test.strArgs;
        // The expected frames are 4 for the current run, 5 for the legacy run, and 0 when no port
        // appeared.
        EXPECT_EQ(last["frames_sent"], test.nFrames) << test.strArgs;
        // No signal is sent in these runs, so none may report a stop.
        EXPECT_EQ(last["stopped"], false) << test.strArgs;
        if (test.nExit == 0)
        {
            // The total is what the run sent in the end.
            EXPECT_EQ(last["bytes_sent"], qwTotal) << test.strArgs;
            // The last stage or progress figure equals its own total, so the stream ends at 100%.
            EXPECT_EQ(qwLastSent, qwTotal) << test.strArgs;
            // With --json, stdout carries only JSON lines, so this line for people has to be on
            // stderr.
            EXPECT_NE(result.strErr.find("flashed"), std::string::npos) << "the person's line goes to stderr";
        }
    }
}

// An image with a wrong tag is refused before any waiting or sending. The whole JSON stream is
// then one result object with code 11 and no frames.
TEST_F(FlashProgressTest, JsonFailuresEndWithTheResultToo)
{
    CImageBuilder badTag;
    badTag.SetTag("XXXX");
    std::string strBad = m_Dir.File("bad.dat");
    ASSERT_TRUE(badTag.WriteTo(strBad));
    CLI_RUN result = Run("flash --json --simulate --time-scale 100 " + strBad);
    EXPECT_EQ(result.nExit, 11);
    std::vector<nlohmann::json> objects = JsonLines(result.strOut, "bad image");
    ASSERT_EQ(objects.size(), 1u) << result.strOut;
    EXPECT_EQ(objects[0]["kind"], "result");
    EXPECT_EQ(objects[0]["code"], 11);
    EXPECT_EQ(objects[0]["frames_sent"], 0);
}

// Runs flash on a pseudo-terminal in both dialects and parses every redraw of the bar. The bytes
// sent never decrease, the last redraw shows the total, and the bar's line is closed before the
// handset's report is written.
TEST_F(FlashProgressTest, TerminalLineOnlyMovesForward)
{
    std::string strImage = WriteImage();
    for (const char* pszMode : {"", "--legacy"})
    {
        // A fresh pseudo-terminal pair for each mode keeps the second run's output apart from the
        // first's.
        CPtyPair pty;
        ASSERT_TRUE(pty.IsOpen());
        CChildProcess vuqctl;
        std::vector<std::string> args = {"flash", "--simulate", "--time-scale", "20"};
        // The empty mode string adds no argument.
        if (*pszMode != '\0')
            args.push_back(pszMode);
        args.push_back(strImage);
        // The child's standard output is the terminal's slave side.
        int nSlave = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(nSlave, 0);
        ASSERT_TRUE(vuqctl.Start(VUQCTL_PATH, args, {}, nSlave, pty.MasterFd()));
        ::close(nSlave);
        // The run at time scale 20 is allowed up to 120000 ms.
        EXPECT_EQ(vuqctl.Wait(120000), 0) << pszMode << vuqctl.Err();
        const std::string& strOut = vuqctl.Out();

        // Each redraw starts with "\r" and erases the line; split on both line ends.
        std::vector<std::string> pieces;
        std::string strPiece;
        // Splitting on '\r' and '\n' alike separates the redraws. For example, "a\r\033[K[b" gives
        // "a" and "\033[K[b".
        for (char c : strOut)
        {
            if (c == '\r' || c == '\n')
            {
                pieces.push_back(strPiece);
                strPiece.clear();
            }
            else
            {
                strPiece.push_back(c);
            }
        }
        // Keeps whatever follows the last line end, even an empty piece.
        pieces.push_back(strPiece);
        // Starting at -1 lets the first redraw pass the monotone check even at 0 bytes.
        double dLast = -1;
        double dTotal = -1;
        int nRedraws = 0;
        bool bWaitShown = false;
        for (const std::string& strLine : pieces)
        {
            if (strLine.find("waiting for the handset's download port") != std::string::npos &&
                strLine.find(" s left") != std::string::npos)
                bWaitShown = true;
            size_t nSlash = strLine.find(" / ");
            // Only redraws are parsed: pieces starting with the erase-line sequence followed by
            // "[" and containing " / ". The wait text and every other line are skipped.
            if (strLine.rfind("\033[K[", 0) != 0 || nSlash == std::string::npos)
                continue;
            // "... 34.4 KiB / 296.7 KiB ..."
            size_t nUnitStart = strLine.rfind(' ', nSlash - 1);
            size_t nValueStart = strLine.rfind(' ', nUnitStart - 1);
            ASSERT_NE(nValueStart, std::string::npos) << strLine;
            // For "34.4" with unit "KiB", Bytes below gives 34.4 × 1024 = 35225.6.
            double dSent = std::atof(strLine.substr(nValueStart + 1, nUnitStart - nValueStart - 1).c_str());
            std::string strUnit = strLine.substr(nUnitStart + 1, nSlash - nUnitStart - 1);
            std::istringstream total(strLine.substr(nSlash + 3));
            double dTotalValue = 0;
            std::string strTotalUnit;
            // Extraction reads "296.7", stops at the space, and then reads "KiB"; any words after
            // the total's unit are ignored.
            total >> dTotalValue >> strTotalUnit;
            double dBytes = Bytes(dSent, strUnit);
            EXPECT_GE(dBytes, dLast) << pszMode << ": the bytes sent went back in: " << strLine;
            dLast = dBytes;
            dTotal = Bytes(dTotalValue, strTotalUnit);
            ++nRedraws;
        }
        // More than two redraws shows that the bar moved during the run, not just at its start and
        // end.
        EXPECT_GT(nRedraws, 2) << pszMode << strOut;
        // Comparing doubles exactly works here because both figures come from the same printed
        // text. For example, "296.7 KiB / 296.7 KiB" converts to two equal byte counts.
        EXPECT_EQ(dLast, dTotal) << pszMode << ": the last redraw shows the whole update";
        // The legacy run always waits for its port first (the current one finds the
        // virtual handset there already when it is quick).
        if (*pszMode != '\0')
        {
            EXPECT_TRUE(bWaitShown) << pszMode << ": the port wait is shown with the time left";
        }

        // The bar's line is ended after its last redraw, before anything else is written.
        size_t nLastRedraw = strOut.rfind("\r\033[K");
        ASSERT_NE(nLastRedraw, std::string::npos);
        size_t nLineEnd = strOut.find('\n', nLastRedraw);
        ASSERT_NE(nLineEnd, std::string::npos) << pszMode;
        EXPECT_NE(strOut.substr(nLastRedraw, nLineEnd - nLastRedraw).find("100%"), std::string::npos) << pszMode;
        // The handset's report is searched for only after that line end, so it cannot sit inside
        // the bar's line.
        EXPECT_NE(strOut.find("virtual handset received", nLineEnd), std::string::npos) << pszMode;
    }
}

// Run captures the output, so vuqctl has no terminal. With no port present, the wait is printed as
// one whole line with the port's name and the 60 s limit, and the run exits 16.
TEST_F(FlashProgressTest, LinesWithoutATerminalSayWhatIsAwaited)
{
    CLI_RUN result = Run("flash --port " + m_Dir.File("ttyNone") + " --time-scale 1000 " + WriteImage());
    EXPECT_EQ(result.nExit, 16);
    EXPECT_NE(result.strOut.find("waiting for the handset's download port (" + m_Dir.File("ttyNone") +
                                 "), up to 60 s\n"),
              std::string::npos)
        << result.strOut;
    // Nothing was sent: no progress line.
    EXPECT_EQ(result.strOut.find("%"), std::string::npos) << result.strOut;
}
