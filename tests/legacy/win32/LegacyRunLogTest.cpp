// The legacy updater's run log over a whole update through the real dialogs on the
// simulated desk (header, the run's trace lines in order, the digests of the parts
// the handset flashed, result 1 last), and the About box naming the logs folder.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Sha256.h"
#include "legacy/LegacyRunResultText.h"
#include "legacy/LegacyRun.h"
#include "legacy/win32/LegacyPages.h"
#include "testsupport/RunLogText.h"
#include "testsupport/TestFiles.h"
#include "testsupport/win32/LegacyHarness.h"
#include "ui/win32/WizardRunLog.h"

namespace
{
class LegacyRunLog : public testing::Test
{
protected:
    // The files are written before anything starts, the log is opened under the program name that
    // the test later finds in its file name, and part digests are switched on before any page
    // opens.
    void SetUp() override
    {
        m_App.WriteFiles();
        m_Log.Start("vuq-legacy", m_App.Desk().Platform().pHostEnvironment);
        m_App.Desk().Handset().SetPartDigests(true);
    }

    CLegacyHarness m_App;
    CTempDir m_LogDir;
    // Members are built in declaration order, so m_LogDir must stay declared above m_Log, whose
    // constructor takes its path.
    CWizardRunLog m_Log{m_LogDir.Path().c_str()};
};
}

TEST_F(LegacyRunLog, WholeRunWritesItsLog)
{
    // A log that failed to open would leave nothing to check after the run.
    ASSERT_TRUE(m_Log.Log().IsOpen());
    HWND hProgress = m_App.StartAtProgress();
    ASSERT_NE(hProgress, nullptr);
    HWND hFinal = m_App.WaitFor(LEGACY_WINDOW_FINAL, nullptr, LEGACY_RUN_WAIT_MS);
    ASSERT_NE(hFinal, nullptr);
    // The handset may still be reading the closing frame.
    m_App.Desk().Handset().WaitForFrames(4, LEGACY_WAIT_MS);
    PressButton(hFinal, IDC_LEGACY_FINISH);
    EXPECT_TRUE(m_App.WaitForEnd());

    std::string strPath = m_Log.Log().Path();
    // 15 is the length of "-vuq-legacy.log"; a path shorter than that would make substr throw.
    EXPECT_EQ(strPath.substr(strPath.size() - 15), "-vuq-legacy.log");
    // The log is ended before it is read, and the test expects the whole-run result line last.
    m_Log.End();
    std::vector<BYTE> text = ReadWholeFile(strPath);
    std::vector<std::string> lines = RunLogLines(std::string(text.begin(), text.end()));
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "VUQ run log");
    EXPECT_EQ(lines[1].rfind("program: vuq-legacy ", 0), 0u) << lines[1];
    const std::vector<BYTE>& image = m_App.Image().Bytes();
    std::vector<std::string> steps = {"TEMP: " + m_App.TempPath(),
                                      "system: Windows ",
                                      "image size: " + std::to_string(image.size()) + " bytes",
                                      "image sha256: " + Sha256Hex(image.data(), image.size()),
                                      "image parse: ",
                                      "WatchPort++",
                                      "WatchPort--",
                                      "Download USB downloader",
                                      "Download USB Downloader Finish.",
                                      "End UPDATE_PROG1 dialog , return TRUE",
                                      std::string("** update run result: 1 (") + LegacyRunResultText(LEGACY_RUN_DONE) + ")"};
    // An empty result means every expected step was found in the log, in this order, with other
    // lines allowed in between.
    EXPECT_EQ(MissingInOrder(lines, steps), std::vector<std::string>());
    // This is the program's own result line, distinct from the update run's "** update run result"
    // line checked above.
    EXPECT_NE(lines.back().find("** run result: 1 ("), std::string::npos) << lines.back();

    std::map<std::string, std::string> digests;
    for (const auto& digest : RunLogPartDigests(lines))
        digests[digest.first] = digest.second;
    // Each key is looked up as written in the log's digest lines; a key the log lacks reads as an
    // empty string through operator[] and fails against the part's digest.
    const std::pair<const char*, int> PARTS[] = {{"17", LPART_BL}, {"18", LPART_UD}, {"19", LPART_VN}, {"20", LPART_EB}};
    for (const auto& part : PARTS)
    {
        std::vector<BYTE> bytes = m_App.Image().Part(part.second);
        EXPECT_EQ(digests[part.first], Sha256Hex(bytes.data(), bytes.size())) << "part " << part.first;
    }
}

// The About box names the folder the logs are kept in, below its version line and
// above OK.
TEST_F(LegacyRunLog, AboutBoxNamesTheLogsFolder)
{
    HWND hFirst = m_App.StartAtFirst();
    ASSERT_NE(hFirst, nullptr);
    // Posted rather than sent: the About box is modal, and a sent message would not return until
    // it closed.
    PostMessageA(hFirst, WM_SYSCOMMAND, IDM_LEGACY_ABOUT, 0);
    HWND hAbout = m_App.WaitFor(LEGACY_WINDOW_ABOUT);
    ASSERT_NE(hAbout, nullptr);
    HWND hLogs = GetDlgItem(hAbout, IDC_LEGACY_ABOUT_LOGS);
    ASSERT_NE(hLogs, nullptr);
    EXPECT_EQ(ItemText(hAbout, IDC_LEGACY_ABOUT_LOGS), "Run logs are kept in:\n" + m_Log.Log().Folder());
    RECT rcLogs = {};
    RECT rcOk = {};
    GetWindowRect(hLogs, &rcLogs);
    GetWindowRect(GetDlgItem(hAbout, IDOK), &rcOk);
    RECT rcClient = {};
    GetClientRect(hAbout, &rcClient);
    EXPECT_LE(rcLogs.bottom, rcOk.top) << "the folder's lines are above OK";
    // Both window rectangles are in screen coordinates, so they compare directly, but OK's far
    // corner must be converted before it is compared with the client rectangle.
    POINT ptOk = {rcOk.right, rcOk.bottom};
    ScreenToClient(hAbout, &ptOk);
    EXPECT_LE(ptOk.x, rcClient.right) << "OK stays inside the box";
    EXPECT_LE(ptOk.y, rcClient.bottom) << "OK stays inside the box";
    PressButton(hAbout, IDOK);
    // The box closes on its own thread after OK, so its end is waited for.
    EXPECT_TRUE(WaitUntil(LEGACY_WAIT_MS, [&] { return !IsWindow(hAbout); }));
}
