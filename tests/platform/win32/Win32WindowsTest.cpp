// CWin32DesktopWindows on real top-level windows and events. The window classes
// and event names are the test's own, so the tests run beside every other.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/Win32Windows.h"
#include "testsupport/win32/Win32TestSupport.h"

// The class name is unique to this run, so the first lookup returning 0 shows no window of that
// class exists yet, and the second lookup must return exactly the handle the test window was
// created with.
TEST(Win32DesktopWindows, FindsATopLevelWindowByItsClass)
{
    std::string strClass = UniqueTestName("VUQTestWindow");
    CWin32DesktopWindows windows;
    EXPECT_EQ(windows.FindWindowByClass(strClass.c_str()), 0);

    CTestWindow window(strClass.c_str(), false);
    ASSERT_TRUE(window.IsCreated());
    EXPECT_EQ(windows.FindWindowByClass(strClass.c_str()), reinterpret_cast<WINDOW_HANDLE>(window.Handle()));
}

TEST(Win32DesktopWindows, AWindowThatHandlesTheCloseMessageCloses)
{
    std::string strClass = UniqueTestName("VUQTestWindow");
    // The second argument false gives the window that answers the close message, as the test's
    // name has it; the handle to close is found by class, as a caller would find it.
    CTestWindow window(strClass.c_str(), false);
    ASSERT_TRUE(window.IsCreated());
    CWin32DesktopWindows windows;

    EXPECT_TRUE(windows.SendCloseWithTimeout(windows.FindWindowByClass(strClass.c_str()), 2000));
    // A true result is checked against the window's side: exactly one close message arrived and
    // the window destroyed itself, so the lookup by class finds nothing afterwards.
    EXPECT_EQ(window.CloseMessages(), 1);
    EXPECT_TRUE(window.IsDestroyed());
    EXPECT_EQ(windows.FindWindowByClass(strClass.c_str()), 0);
}

TEST(Win32DesktopWindows, AWindowThatDoesNotHandleTheCloseMessageInTimeFails)
{
    std::string strClass = UniqueTestName("VUQTestWindow");
    CTestWindow window(strClass.c_str(), true);
    ASSERT_TRUE(window.IsCreated());
    CWin32DesktopWindows windows;
    WINDOW_HANDLE hWnd = windows.FindWindowByClass(strClass.c_str());

    // The clock is read right around the call, so the elapsed time covers only the send and its
    // 300 ms limit.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(windows.SendCloseWithTimeout(hWnd, 300));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_TIMEOUT));
    // The time-out is the one given: the call neither returned early nor waited for the handler.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
    // The time-out leaves the window alive: the same handle is still found under its class.
    EXPECT_EQ(windows.FindWindowByClass(strClass.c_str()), hWnd);
}

TEST(Win32DesktopWindows, ClosingAWindowThatIsGoneFails)
{
    std::string strClass = UniqueTestName("VUQTestWindow");
    WINDOW_HANDLE hWnd = 0;
    {
        CTestWindow window(strClass.c_str(), false);
        ASSERT_TRUE(window.IsCreated());
        hWnd = reinterpret_cast<WINDOW_HANDLE>(window.Handle());
    }
    CWin32DesktopWindows windows;
    EXPECT_FALSE(windows.SendCloseWithTimeout(hWnd, 2000));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Win32DesktopWindows, OpensANamedEventOnlyWhileItExists)
{
    std::string strName = UniqueTestName("VUQTestEvent");
    CWin32DesktopWindows windows;
    // Before any event of this name exists the open fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(windows.OpenNamedEvent(strName.c_str()));
    EXPECT_EQ(GetLastErrorCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The test's own handle keeps the named event alive while OpenNamedEvent is tried twice.
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, strName.c_str());
    ASSERT_NE(hEvent, nullptr);
    EXPECT_TRUE(windows.OpenNamedEvent(strName.c_str()));
    EXPECT_TRUE(windows.OpenNamedEvent(strName.c_str()));   // the handle opened before was closed again
    CloseHandle(hEvent);

    // Once the test's handle, the last one, is closed, the name is gone again; this also shows
    // OpenNamedEvent kept no handle of its own.
    EXPECT_FALSE(windows.OpenNamedEvent(strName.c_str()));
}
