/*
 * Runs the legacy updater on a thread of the test program against a simulated desk and works its
 * windows as a user would. It writes the files the program reads into a temporary folder, starts
 * it, presses buttons and waits for each next window. The StartAt helpers chain these steps (first
 * window, "VUQ" box, step 2, step 3, "Warning" box, progress), so a test can begin at any window.
 * The program thread's id and end flag are shared with the test thread, and the destructor ends
 * and joins that thread before the app is released.
 */
#include "testsupport/win32/LegacyHarness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/handset/SimPortBus.h"

namespace
{
constexpr DWORD PROGRAM_END_LIMIT_MS = 30000;

// Bytes that step by 7 from the seed, wrapping at 256: Pattern(3, 0x31) gives 0x31, 0x38, 0x3F.
std::vector<BYTE> Pattern(size_t nLen, BYTE bSeed)
{
    std::vector<BYTE> bytes(nLen);
    for (size_t i = 0; i < nLen; ++i)
        bytes[i] = static_cast<BYTE>(bSeed + i * 7);
    return bytes;
}

void WriteBytes(const std::string& strPath, const std::vector<BYTE>& bytes)
{
    std::ofstream file(strPath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
}

// Members are built in their declaration order, so m_Temp must be declared before m_Environment,
// which uses its path. m_Ports and m_Rapi wrap the desk's own port driver and remote API.
CLegacyHarness::CLegacyHarness(DWORD dwScale)
    : m_Environment(m_Temp.Path()),
      m_Desk(dwScale, &m_Environment, nullptr, HANDSET_DIALECT_LEGACY),
      m_Ports(*m_Desk.Platform().pPortDriver),
      m_Rapi(*m_Desk.Platform().pRemoteApi),
      m_Image(LEGACY_IMAGE_LAYOUT{}),
      m_Agent(Pattern(300, 0x31))
{
}

CLegacyHarness::~CLegacyHarness()
{
    if (m_Thread.joinable())
    {
        // WM_QUIT ends the thread's message loop. It is posted only while the program has not
        // ended by itself.
        if (!m_bEnded)
            PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
        // A program thread that does not end even so waits for something that never
        // comes: the test has failed, and the program stops instead of hanging.
        if (!WaitUntil(PROGRAM_END_LIMIT_MS, [this] { return m_bEnded.load(); }))
        {
            std::fprintf(stderr, "the legacy updater's thread did not end; stopping the test program\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        m_Thread.join();
    }
    // The app goes only after the thread that runs its InitInstance has been joined.
    m_pApp.reset();
    // The program made TEMP current; the folder is left before it goes.
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
}

// The image becomes temp.dat, the agent bytes (300 bytes from seed 0x31) go to the console file,
// and a 200-byte pattern goes to VUQ.exe.
void CLegacyHarness::WriteFiles()
{
    m_Image.Write(m_Temp.File("temp.dat"));
    WriteBytes(m_Temp.File("Tessik_Console.exe"), m_Agent);
    WriteBytes(m_Temp.File("VUQ.exe"), Pattern(200, 0x77));
}

bool CLegacyHarness::TempFileExists(const char* pszName) const
{
    std::error_code ec;
    return std::filesystem::exists(m_Temp.File(pszName), ec);
}

// The names from LEGACY_TEMP_FILES still present, in that list's order; empty when all are gone.
std::vector<std::string> CLegacyHarness::TempFilesLeft() const
{
    std::vector<std::string> left;
    for (const char* pszName : LEGACY_TEMP_FILES)
        if (TempFileExists(pszName))
            left.push_back(pszName);
    return left;
}

void CLegacyHarness::Start()
{
    // A copy of the desk's platform whose port driver and remote API are replaced by the harness's
    // wrappers, and whose version reader is replaced when m_bVersionUnreadable is set.
    PlatformContext platform = m_Desk.Platform();
    platform.pPortDriver = &m_Ports;
    platform.pRemoteApi = &m_Rapi;
    if (m_bVersionUnreadable)
        platform.pHostVersion = &m_UnreadableVersion;
    m_pApp = std::make_unique<CLegacyApp>(platform, nullptr, SIM_PORT_ALIAS);
    // Changed before the thread starts, so the program begins in a folder other than the one
    // holding its files.
    if (m_bElsewhere)
    {
        std::error_code ec;
        std::filesystem::current_path(m_Elsewhere.Path(), ec);
    }
    // The id is stored first so that VisibleWindows can enumerate the thread's windows. m_bEnded
    // is set once InitInstance returns, including after a WM_QUIT.
    m_Thread = std::thread([this] {
        m_dwThreadId = GetCurrentThreadId();
        m_pApp->InitInstance();
        m_bEnded = true;
    });
    // Returns as soon as the id is known, or after LEGACY_WAIT_MS, usually before any window
    // shows.
    WaitUntil(LEGACY_WAIT_MS, [this] { return m_dwThreadId != 0; });
}

bool CLegacyHarness::WaitForEnd(DWORD dwMs)
{
    // Joins only after m_bEnded is set, so the join does not block. On a timeout the thread stays
    // joinable for the destructor.
    if (!WaitUntil(dwMs, [this] { return m_bEnded.load(); }))
        return false;
    m_Thread.join();
    return true;
}

std::vector<HWND> CLegacyHarness::VisibleWindows()
{
    return VisibleThreadWindows(m_dwThreadId);
}

// hExclude lets a test wait for a second window of a kind already on screen. The result is null
// when none comes within dwMs.
HWND CLegacyHarness::WaitFor(int nWindow, HWND hExclude, DWORD dwMs)
{
    HWND hFound = nullptr;
    WaitUntil(dwMs, [&] {
        for (HWND hwnd : VisibleWindows())
        {
            if (hwnd != hExclude && LegacyWindowOf(hwnd) == nWindow)
            {
                hFound = hwnd;
                return true;
            }
        }
        return false;
    });
    return hFound;
}

HWND CLegacyHarness::WaitForBox(const char* pszCaption, DWORD dwMs)
{
    HWND hFound = nullptr;
    WaitUntil(dwMs, [&] {
        for (HWND hwnd : VisibleWindows())
        {
            if (LegacyWindowOf(hwnd) == LEGACY_WINDOW_BOX && WindowText(hwnd) == pszCaption)
            {
                hFound = hwnd;
                return true;
            }
        }
        return false;
    });
    return hFound;
}

std::string CLegacyHarness::PageText(HWND hPage)
{
    return RichEditText(GetDlgItem(hPage, IDC_LEGACY_RICH_TEXT));
}

bool CLegacyHarness::WaitEnabled(HWND hDlg, int nId, bool bEnabled, DWORD dwMs)
{
    HWND hItem = GetDlgItem(hDlg, nId);
    // False at once when the dialog has no control with that id.
    return hItem != nullptr && WaitUntil(dwMs, [&] { return (IsWindowEnabled(hItem) != FALSE) == bEnabled; });
}

bool CLegacyHarness::Tick(HWND hDlg, int nId)
{
    HWND hBox = GetDlgItem(hDlg, nId);
    if (hBox == nullptr)
        return false;
    PostMessageA(hBox, BM_CLICK, 0, 0);
    // True only once the box reads checked within LEGACY_WAIT_MS.
    return WaitUntil(LEGACY_WAIT_MS, [hBox] { return SendMessageA(hBox, BM_GETCHECK, 0, 0) == BST_CHECKED; });
}

HICON CLegacyHarness::BoxIcon(HWND hBox)
{
    HICON hIcon = nullptr;
    EnumChildWindows(
        hBox,
        [](HWND hChild, LPARAM lParam) CALLBACK -> BOOL {
            // When several icon statics exist, the last one enumerated wins. The result is null
            // when there is none.
            if (ClassName(hChild) == "Static" && (GetWindowLongA(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                *reinterpret_cast<HICON*>(lParam) = reinterpret_cast<HICON>(SendMessageA(hChild, STM_GETICON, 0, 0));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&hIcon));
    return hIcon;
}

std::vector<std::string> CLegacyHarness::SyncStarts()
{
    const std::string strQuit = " /quit";
    std::vector<std::string> starts;
    // Keeps StartProcess calls that do not end in " /quit" and strips the prefix: "StartProcess
    // A.exe" gives "A.exe", while "StartProcess A.exe /quit" is dropped.
    for (const std::string& strCall : m_Desk.Host().CallsStartingWith("StartProcess "))
        if (strCall.size() < strQuit.size() || strCall.compare(strCall.size() - strQuit.size(), strQuit.size(), strQuit) != 0)
            starts.push_back(strCall.substr(std::string("StartProcess ").size()));
    return starts;
}

HWND CLegacyHarness::StartAtFirst()
{
    Start();
    return WaitFor(LEGACY_WINDOW_FIRST);
}

HWND CLegacyHarness::NextFromFirst(HWND hFirst)
{
    PressButton(hFirst, IDC_LEGACY_FIRST_NEXT);
    // Step 2 comes only after the "VUQ" confirmation box is answered Yes. The result is null when
    // that box never shows.
    HWND hConfirm = WaitForBox("VUQ");
    if (hConfirm == nullptr)
        return nullptr;
    PressButton(hConfirm, IDYES);
    return WaitFor(LEGACY_WINDOW_STEP2);
}

HWND CLegacyHarness::StartAtStep2()
{
    HWND hFirst = StartAtFirst();
    return hFirst != nullptr ? NextFromFirst(hFirst) : nullptr;
}

HWND CLegacyHarness::StartAtStep3()
{
    HWND hStep2 = StartAtStep2();
    if (hStep2 == nullptr)
        return nullptr;
    PressButton(hStep2, IDC_LEGACY_STEP2_NEXT);
    return WaitFor(LEGACY_WINDOW_STEP3);
}

HWND CLegacyHarness::UpdateFromStep3(HWND hStep3)
{
    // Update is pressed only once it is enabled. The "Warning" box that follows must be answered
    // Yes to reach the progress window.
    if (!WaitEnabled(hStep3, IDC_LEGACY_UPDATE, true))
        return nullptr;
    PressButton(hStep3, IDC_LEGACY_UPDATE);
    HWND hWarning = WaitForBox("Warning");
    if (hWarning == nullptr)
        return nullptr;
    PressButton(hWarning, IDYES);
    return WaitFor(LEGACY_WINDOW_PROGRESS);
}

HWND CLegacyHarness::StartAtProgress()
{
    HWND hStep3 = StartAtStep3();
    return hStep3 != nullptr ? UpdateFromStep3(hStep3) : nullptr;
}

HWND CLegacyHarness::StartAt(int nWindow)
{
    switch (nWindow)
    {
    case LEGACY_WINDOW_FIRST:
        return StartAtFirst();
    case LEGACY_WINDOW_STEP2:
        return StartAtStep2();
    case LEGACY_WINDOW_STEP3:
        return StartAtStep3();
    case LEGACY_WINDOW_PROGRESS:
        return StartAtProgress();
    case LEGACY_WINDOW_FINAL:
        // The final and transfer-failed windows follow the whole run, so they get the longer
        // LEGACY_RUN_WAIT_MS.
        return StartAtProgress() != nullptr ? WaitFor(LEGACY_WINDOW_FINAL, nullptr, LEGACY_RUN_WAIT_MS) : nullptr;
    case LEGACY_WINDOW_TRANSFER_FAILED:
        // The handset's reply is scripted before the program starts, so the transfer meets it.
        m_Desk.Handset().ScriptReplies(1, {"OS not compatible.\n"});
        return StartAtProgress() != nullptr ? WaitFor(LEGACY_WINDOW_TRANSFER_FAILED, nullptr, LEGACY_RUN_WAIT_MS) : nullptr;
    case LEGACY_WINDOW_AGENT_FAILED:
    {
        // The remote API is set to fail on create before the start. The same path as NextFromFirst
        // follows, but it waits for the agent-failed window instead of step 2.
        m_Desk.RemoteApi().SetCreateFails(true);
        HWND hFirst = StartAtFirst();
        if (hFirst == nullptr)
            return nullptr;
        PressButton(hFirst, IDC_LEGACY_FIRST_NEXT);
        HWND hConfirm = WaitForBox("VUQ");
        if (hConfirm == nullptr)
            return nullptr;
        PressButton(hConfirm, IDYES);
        return WaitFor(LEGACY_WINDOW_AGENT_FAILED);
    }
    default:
        // Any other window kind gives null.
        return nullptr;
    }
}
