// Closing, killing and restarting the sync software, against the simulated host.
#include <string>
#include <vector>

#include "host/ActiveSync.h"
#include "testsupport/HostTestFixture.h"

namespace
{
// The calls that act on the desktop: window look-ups and closes, the event, process starts.
std::vector<std::string> Actions(CSimHost& host)
{
    // rfind at position 0 is a starts-with test. Only calls beginning with one of the four
    // prefixes are kept, so registry reads, process listings and terminations drop out and the
    // expected lists show the desktop actions in order.
    std::vector<std::string> actions;
    for (const std::string& strCall : host.Calls())
        if (strCall.rfind("FindWindow", 0) == 0 || strCall.rfind("SendClose", 0) == 0 ||
            strCall.rfind("OpenNamedEvent", 0) == 0 || strCall.rfind("StartProcess", 0) == 0)
            actions.push_back(strCall);
    return actions;
}

// This is how the simulated host records starting the manager to quit: the path in quotes,
// followed by /quit.
const std::string QUIT_COMMAND = std::string("StartProcess \"") + SIM_MANAGER_PATH + "\" /quit";
}

class CloseActiveSync : public CHostTest
{
};

// The windows are closed one by one before the named event is opened. Only then is the quit
// command started. The lookups after the quit find nothing, so no further SendClose appears in the
// list.
TEST_F(CloseActiveSync, ClosesWindowsAndQuitsTheManagerInOrder)
{
    m_Host.StartSyncSoftware();
    // The calls that StartSyncSoftware records are cleared so that they do not enter the expected
    // sequence.
    m_Host.ClearCalls();
    // The manager takes its windows along when it quits.
    EXPECT_TRUE(::CloseActiveSync(m_Platform));

    const std::vector<std::string> EXPECTED = {
        "FindWindow CEAppMgr",
        "SendClose CEAppMgr",
        "FindWindow SyncMgrUI",
        "SendClose SyncMgrUI",
        "OpenNamedEvent Microsoft Windows CE Services Manager Event",
        QUIT_COMMAND,
        "FindWindow SyncMgrUI",
        "FindWindow DccMan Class",
        "FindWindow DccMan Class",
        "FindWindow CEAppMgr",
        "FindWindow CEAppMgr",
        "FindWindow SyncMgrUI",
        "FindWindow SyncMgrUI",
    };
    EXPECT_EQ(Actions(m_Host), EXPECTED);
    // Every close that was sent must use a 2000 ms timeout. If no close is sent, the loop checks
    // nothing.
    for (DWORD dwTimeout : m_Host.CloseTimeouts())
        EXPECT_EQ(dwTimeout, 2000u);
    // The quit command has ended the manager process and removed its event.
    EXPECT_EQ(m_Host.CountProcesses("wcesmgr.exe"), 0);
    EXPECT_FALSE(m_Host.HasManagerEvent());
}

// With no window, process or event present, the close still counts as a success and acts on
// nothing.
TEST_F(CloseActiveSync, NothingRunningSendsAndStartsNothing)
{
    EXPECT_TRUE(::CloseActiveSync(m_Platform));
    EXPECT_TRUE(m_Host.CallsStartingWith("SendClose").empty());
    EXPECT_TRUE(m_Host.CallsStartingWith("StartProcess").empty());
}

// Each case marks at most one window as refusing to close and states where the window lookups are
// expected to end.
struct REFUSAL_CASE
{
    const char* pszRefusing;   // null: every window closes
    bool bResult;
    const char* pszLastLookup;   // the last window class looked for
};

TEST_F(CloseActiveSync, AWindowThatStaysMakesItFail)
{
    const REFUSAL_CASE CASES[] = {
        {nullptr, true, "SyncMgrUI"},
        {"DccMan Class", false, "DccMan Class"},
        {"CEAppMgr", false, "CEAppMgr"},
        {"SyncMgrUI", false, "SyncMgrUI"},
    };
    for (const REFUSAL_CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszRefusing != nullptr ? c.pszRefusing : "none");
        // Each case builds its own host and a copy of the fixture's platform context. This keeps a
        // refusing window from carrying over into the next case, while the fixture's clock is
        // shared.
        CSimHost host(&m_Clock);
        PlatformContext platform = m_Platform;
        AttachHost(platform, host);
        host.StartSyncSoftware();
        if (c.pszRefusing != nullptr)
            host.SetWindowRefusesClose(c.pszRefusing, true);

        EXPECT_EQ(::CloseActiveSync(platform), c.bResult);
        // The lookups must end at the refusing window's class, or at SyncMgrUI when every window
        // closes.
        std::vector<std::string> lookups = host.CallsStartingWith("FindWindow ");
        ASSERT_FALSE(lookups.empty());
        EXPECT_EQ(lookups.back(), std::string("FindWindow ") + c.pszLastLookup);
        for (DWORD dwTimeout : host.CloseTimeouts())
            EXPECT_EQ(dwTimeout, 2000u);
        if (c.pszRefusing != nullptr)
        {
            // The refusing window is still present after the failed close.
            EXPECT_TRUE(host.HasWindow(c.pszRefusing));
        }
    }
}

// The event exists but no manager was started here, so no quit command follows the event. Instead
// DccMan Class is closed directly, which gives three closes with 2000 ms timeouts each: CEAppMgr,
// SyncMgrUI and DccMan Class.
TEST_F(CloseActiveSync, ManagerEventWithoutPathClosesEveryWindowItself)
{
    m_Host.SetManagerEvent(true);
    m_Host.AddWindow("DccMan Class");
    m_Host.AddWindow("CEAppMgr");
    m_Host.AddWindow("SyncMgrUI");
    EXPECT_TRUE(::CloseActiveSync(m_Platform));

    const std::vector<std::string> EXPECTED = {
        "FindWindow CEAppMgr",
        "SendClose CEAppMgr",
        "FindWindow SyncMgrUI",
        "SendClose SyncMgrUI",
        "OpenNamedEvent Microsoft Windows CE Services Manager Event",
        "FindWindow SyncMgrUI",
        "FindWindow DccMan Class",
        "SendClose DccMan Class",
        "FindWindow DccMan Class",
        "FindWindow CEAppMgr",
        "FindWindow CEAppMgr",
        "FindWindow SyncMgrUI",
        "FindWindow SyncMgrUI",
    };
    EXPECT_EQ(Actions(m_Host), EXPECTED);
    EXPECT_EQ(m_Host.CloseTimeouts(), (std::vector<DWORD>{2000, 2000, 2000}));

    // If the manager key's default value is empty, the quit reports failure and starts no process.
    m_Host.SetRegistryText(SIM_MANAGER_KEY, nullptr, "");
    EXPECT_FALSE(QuitActiveSync(m_Platform));
    EXPECT_TRUE(m_Host.CallsStartingWith("StartProcess").empty());
}

class KillActiveSyncProcesses : public CHostTest
{
};

// Names are matched without regard to case and against the whole name, so wcesmgr.exe.bak and
// explorer.exe survive. Four of the five processes can be opened, which is why four CloseProcess
// calls are expected.
TEST_F(KillActiveSyncProcesses, TerminatesTheSyncProcessesByNameWithoutCase)
{
    m_Host.AddProcess("explorer.exe");
    m_Host.AddProcess("wcesmgr.exe");
    m_Host.AddProcess("WCESCOMM.EXE");
    m_Host.AddProcess("wcesmgr.exe.bak");
    // AddProcess returns the process id. A process that cannot be opened shows no real name, so it
    // is never matched.
    DWORD dwHidden = m_Host.AddProcess("wcescomm.exe");
    m_Host.SetProcessUnopenable(dwHidden);   // its name reads "<unknown>": left alone

    ::KillActiveSyncProcesses(m_Platform);

    EXPECT_EQ(m_Host.CallsStartingWith("TerminateProcess"),
              (std::vector<std::string>{"TerminateProcess wcesmgr.exe 259", "TerminateProcess WCESCOMM.EXE 259"}));
    EXPECT_EQ(m_Host.CountProcesses("explorer.exe"), 1);
    EXPECT_EQ(m_Host.CountProcesses("wcesmgr.exe.bak"), 1);
    EXPECT_EQ(m_Host.CountProcesses("wcescomm.exe"), 1);
    // Every handle that was opened is closed again.
    EXPECT_EQ(m_Host.CallsStartingWith("CloseProcess").size(), 4u);
}

// When the process listing fails, one line goes to standard output and nothing is terminated.
TEST_F(KillActiveSyncProcesses, ListingFailureTerminatesNothing)
{
    m_Host.AddProcess("wcesmgr.exe");
    m_Host.SetEnumProcessesFails(true);
    ::testing::internal::CaptureStdout();
    ::KillActiveSyncProcesses(m_Platform);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "EnumProcesses error\n");
    EXPECT_EQ(m_Host.CountProcesses("wcesmgr.exe"), 1);
    EXPECT_TRUE(m_Host.CallsStartingWith("TerminateProcess").empty());
}

class RestartActiveSync : public CHostTest
{
};

struct RESTART_CASE
{
    const char* pszName;
    // bKey creates the key by writing an unrelated value. bValue also sets the key's default value
    // to the manager path. The no-value case therefore has a key but no default value.
    bool bKey;
    bool bValue;
    bool bStartFails;
    const char* pszBox;   // null: no box
};

TEST_F(RestartActiveSync, ReportsEachFailureInItsOwnMessage)
{
    const RESTART_CASE CASES[] = {
        {"started", true, true, false, nullptr},
        {"no key", false, false, false, "RegOpenKey error"},
        {"no value", true, false, false, "RegQueryKey error: ActiveSync in Finish."},
        {"start fails", true, true, true, "CreateProcess failed: ActiveSync in Finish."},
    };
    for (const RESTART_CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszName);
        CSimHost host(&m_Clock);
        CRecordingMessageBox box;
        PlatformContext platform = m_Platform;
        AttachHost(platform, host);
        platform.pMessageBox = &box;
        if (c.bKey)
            host.SetRegistryText(SIM_MANAGER_KEY, "other", "x");
        if (c.bValue)
            host.SetRegistryText(SIM_MANAGER_KEY, nullptr, SIM_MANAGER_PATH);
        // This makes the host's process start fail, which is the path that produces the
        // CreateProcess box.
        host.SetStartProcessFails(c.bStartFails);

        ::RestartActiveSync(platform);

        // The key is read under its upper-case spelling.
        EXPECT_EQ(host.CallsStartingWith("RegOpenKey").front(),
                  "RegOpenKey SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WCESMGR.EXE");
        // Each failure raises exactly one box, with caption VUQ and the OK style, and success
        // raises none.
        std::vector<RECORDED_BOX> boxes = box.Boxes();
        if (c.pszBox == nullptr)
        {
            EXPECT_TRUE(boxes.empty());
            // The path is the whole command line, unquoted.
            EXPECT_EQ(host.CallsStartingWith("StartProcess"),
                      std::vector<std::string>{std::string("StartProcess ") + SIM_MANAGER_PATH});
            // A successful start holds the sync link again and brings up the CEAppMgr window.
            EXPECT_TRUE(host.IsSyncLinkHeld());
            EXPECT_TRUE(host.HasWindow("CEAppMgr"));
        }
        else
        {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].strText, c.pszBox);
            EXPECT_EQ(boxes[0].strCaption, "VUQ");
            EXPECT_EQ(boxes[0].uStyle, MB_STYLE_OK);
        }
    }
}

// This test builds its own clock, host and context without the fixture. It runs the update's
// sequence: close, kill, then restart. The link is released after the kill, held again after the
// restart, and no box is raised.
TEST(KillActiveSyncProcessesAndRestart, ReleaseThenRestoreTheSyncLink)
{
    // The update's release of the link and its restoration at the end, on a host
    // without the service.
    CClock clock(1000);
    CSimHost host(&clock);
    CRecordingMessageBox box;
    PlatformContext platform;
    platform.pClock = &clock;
    AttachHost(platform, host);
    platform.pMessageBox = &box;
    host.SetServicePresent(false);
    host.StartSyncSoftware();
    ASSERT_TRUE(host.IsSyncLinkHeld());

    EXPECT_TRUE(CloseActiveSync(platform));
    KillActiveSyncProcesses(platform);
    EXPECT_FALSE(host.IsSyncLinkHeld());

    RestartActiveSync(platform);
    EXPECT_TRUE(host.IsSyncLinkHeld());
    EXPECT_TRUE(box.Boxes().empty());
}
