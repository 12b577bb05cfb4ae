// The updater's run log over whole updates through the wizard's real dialogs on the
// simulated desk: the log file of the start with its header, the run's trace lines in
// order, the digests of the parts the virtual handset flashed and the result; the
// box after a failed update names the file; a log folder that cannot be written
// changes nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/RunResultText.h"
#include "app/UpdateWorker.h"
#include "common/Sha256.h"
#include "res/VuqResource.h"
#include "testsupport/RunLogText.h"
#include "testsupport/TestFiles.h"
#include "testsupport/win32/WizardHarness.h"
#include "ui/win32/WizardRunLog.h"

namespace
{
constexpr DWORD RUN_WAIT_MS = 60000;

class WizardRunLog : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Wizard.WriteTempFiles(m_Image);
        std::vector<BYTE> image = ReadWholeFile(m_Wizard.TempPath() + "/temp.dat");
        m_strImageDigest = Sha256Hex(image.data(), image.size());
    }

    // Starts the log in the folder (made when missing) and the wizard, and moves from
    // the welcome page to Continue on the confirmation page; that page's window.
    HWND StartAndContinue(const std::string& strFolder)
    {
        m_pLog = std::make_unique<CWizardRunLog>(strFolder.c_str());
        bool bStarted = m_pLog->Start("vuq", m_Wizard.Desk().Platform().pHostEnvironment);
        m_Wizard.Desk().Handset().SetPartDigests(bStarted);
        m_Wizard.Start();
        HWND hWelcome = m_Wizard.WaitForPage(PAGE_WELCOME);
        if (hWelcome == nullptr)
            return nullptr;
        CWizardHarness::Press(hWelcome, IDOK);
        HWND hConfirm = m_Wizard.WaitForPage(PAGE_CONFIRM);
        if (hConfirm != nullptr)
            CWizardHarness::Press(hConfirm, IDOK);
        return hConfirm;
    }

    // The log's lines once the program has ended it.
    std::vector<std::string> EndLog()
    {
        std::string strPath = m_pLog->Log().Path();
        m_pLog->End();
        std::vector<BYTE> text = ReadWholeFile(strPath);
        return RunLogLines(std::string(text.begin(), text.end()));
    }

    // The failed run's "Warning" box, answered; then Cancel and Yes on the fresh page.
    std::string FailedRunBoxText(HWND hFirstConfirm)
    {
        HWND hBox = m_Wizard.WaitForMessageBox("ERROR", RUN_WAIT_MS);
        if (hBox == nullptr)
            return "no ERROR box";
        CWizardHarness::Press(hBox, IDOK);
        HWND hWarning = m_Wizard.WaitForMessageBox("Warning", RUN_WAIT_MS);
        if (hWarning == nullptr)
            return "no Warning box";
        std::string strText = CWizardHarness::MessageBoxText(hWarning);
        CWizardHarness::Press(hWarning, IDOK);
        HWND hConfirm = m_Wizard.WaitForPage(PAGE_CONFIRM, hFirstConfirm, RUN_WAIT_MS);
        if (hConfirm != nullptr)
        {
            CWizardHarness::Press(hConfirm, IDCANCEL);
            HWND hQuestion = m_Wizard.WaitForMessageBox("Palomux");
            if (hQuestion != nullptr)
                CWizardHarness::Press(hQuestion, IDYES);
        }
        EXPECT_TRUE(m_Wizard.WaitForEnd());
        return strText;
    }

    CImageBuilder m_Image;
    CWizardHarness m_Wizard;
    CTempDir m_LogDir;
    std::unique_ptr<CWizardRunLog> m_pLog;
    std::string m_strImageDigest;
};
}

// Next, Continue and Finish: one log in the folder, named by the start's time; its
// header names the program, TEMP and the image's size, digest and parse verdict; the
// handset's versions, the worker's phases and the link's downloads follow in order;
// every part the handset flashed has the digest of that part of the image; the last
// line gives result 1.
TEST_F(WizardRunLog, WholeRunWritesItsLog)
{
    ASSERT_NE(StartAndContinue(m_LogDir.Path()), nullptr);
    HWND hFinish = m_Wizard.WaitForPage(PAGE_FINISH, nullptr, RUN_WAIT_MS);
    ASSERT_NE(hFinish, nullptr);
    CWizardHarness::Press(hFinish, IDOK);
    EXPECT_TRUE(m_Wizard.WaitForEnd());

    std::string strPath = m_pLog->Log().Path();
    std::string strName = strPath.substr(strPath.find_last_of("\\/") + 1);
    EXPECT_TRUE(CRunLog::IsRotatedName(strName)) << strName;
    EXPECT_EQ(strName.substr(strName.size() - 8), "-vuq.log");
    std::vector<std::string> lines = EndLog();
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "VUQ run log");
    EXPECT_EQ(lines[1].rfind("program: vuq ", 0), 0u) << lines[1];
    std::vector<std::string> steps = {"arguments: (none)",
                                      "TEMP: " + m_Wizard.TempPath(),
                                      "system: Windows ",
                                      "elevated: ",
                                      "image size: " + std::to_string(m_Image.Build().size()) + " bytes",
                                      "image sha256: " + m_strImageDigest,
                                      "image parse: 1 (ok)",
                                      "** handset versions: ROM \"",
                                      "start download phase 1",
                                      "CDownloader :: OpenUSB++",
                                      "CDownloader :: OpenUSB--",
                                      "CDownloader :: ProcessDownload -- Result = 1",
                                      "download phase 1 end",
                                      "start download phase 2",
                                      "CDownloader :: ProcessDownload -- Result = 1",
                                      "CDownloader :: ProcessDownload -- Result = 1",
                                      "download phase 2 end",
                                      "** update run result: 1 (" + std::string(RunResultText(RUN_OK)) + ")"};
    EXPECT_EQ(MissingInOrder(lines, steps), std::vector<std::string>());
    EXPECT_NE(lines.back().find("** run result: 1 ("), std::string::npos) << lines.back();

    std::map<std::string, std::string> digests;
    for (const auto& digest : RunLogPartDigests(lines))
        digests[digest.first] = digest.second;
    for (int nPart : {PART_OS, PART_BL, PART_UD, PART_VN, PART_EB})
    {
        std::vector<BYTE> part = m_Image.PartBytes(nPart);
        EXPECT_EQ(digests[std::to_string(nPart)], Sha256Hex(part.data(), part.size())) << "part " << nPart;
    }
}

// A run the handset does not confirm: the box that says so names the log file, and
// the log has the run's result.
TEST_F(WizardRunLog, FailedRunBoxNamesTheLogFile)
{
    m_Wizard.Desk().Handset().ScriptReplies(1, {"Flash Incorrect.\n"});
    HWND hConfirm = StartAndContinue(m_LogDir.Path());
    ASSERT_NE(hConfirm, nullptr);
    std::string strPath = m_pLog->Log().Path();
    ASSERT_FALSE(strPath.empty());
    EXPECT_EQ(FailedRunBoxText(hConfirm),
              std::string(RunResultText(RUN_NOT_CONFIRMED)) + "\n\nThe log of this run: " + strPath);
    std::vector<std::string> lines = EndLog();
    EXPECT_NE(FindRunLogLine(lines, "** update run result: 19 ("), -1);
    EXPECT_NE(lines.back().find("** run result: 19 ("), std::string::npos) << lines.back();
}

// A logs folder that cannot be made (a file stands in its place): no log, and the
// failed run's box says what it says without one.
TEST_F(WizardRunLog, UnwritableLogFolderChangesNothingElse)
{
    ASSERT_TRUE(WriteWholeFile(m_LogDir.File("file"), {1}));
    m_Wizard.Desk().Handset().ScriptReplies(1, {"Flash Incorrect.\n"});
    HWND hConfirm = StartAndContinue(m_LogDir.Path() + "\\file\\logs");
    ASSERT_NE(hConfirm, nullptr);
    EXPECT_FALSE(m_pLog->Log().IsOpen());
    EXPECT_EQ(CRunLog::Attached(), nullptr);
    EXPECT_EQ(FailedRunBoxText(hConfirm), RunResultText(RUN_NOT_CONFIRMED));
    m_pLog->End();
}
