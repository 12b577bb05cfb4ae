// One updater at a time: the session's name held by the first claim, refused to every
// later one (the name with and without the session prefix is one), free again when
// the holder ends, and a refused claim bringing the holder's front window forward.
// Each test uses a name of its own, so test programs running side by side and a
// running updater are left alone.
#include <gtest/gtest.h>

#include <string>

#include "ui/win32/UpdaterInstance.h"

namespace
{
// "Local\VUQ.Test.<process>.<test>": the session's namespace, as the programs' name.
std::string TestName()
{
    const testing::TestInfo* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    return "Local\\VUQ.Test." + std::to_string(GetCurrentProcessId()) + "." + pInfo->name();
}

// A top-level window of this process, shown, owned by hOwner when given.
HWND MakeWindow(const char* pszTitle, HWND hOwner = nullptr)
{
    DWORD dwStyle = hOwner != nullptr ? WS_POPUP | WS_CAPTION : WS_OVERLAPPEDWINDOW;
    HWND hwnd = CreateWindowExA(0, "STATIC", pszTitle, dwStyle, 40, 40, 200, 120, hOwner, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}
}

TEST(UpdaterInstance, OneClaimAtATimeInTheSession)
{
    std::string strName = TestName();
    EXPECT_EQ(CUpdaterInstance::HolderOf(strName.c_str()), 0u) << "nobody holds it yet";
    {
        CUpdaterInstance first(strName.c_str());
        ASSERT_TRUE(first.Claim());
        EXPECT_TRUE(first.Claim()) << "the holder's own claim again";
        EXPECT_EQ(CUpdaterInstance::HolderOf(strName.c_str()), static_cast<DWORD>(GetCurrentProcessId()));

        CUpdaterInstance second(strName.c_str());
        EXPECT_FALSE(second.Claim());
        // Without the prefix a program of the session names the same object.
        std::string strBare = strName.substr(std::string("Local\\").size());
        CUpdaterInstance bare(strBare.c_str());
        EXPECT_FALSE(bare.Claim());
    }
    EXPECT_EQ(CUpdaterInstance::HolderOf(strName.c_str()), 0u) << "gone with its holder";
    CUpdaterInstance third(strName.c_str());
    EXPECT_TRUE(third.Claim()) << "free again once the holder has ended";
}

TEST(UpdaterInstance, RefusedClaimBringsTheHoldersWindowForward)
{
    std::string strName = TestName();
    CUpdaterInstance holder(strName.c_str());
    ASSERT_TRUE(holder.Claim());

    HWND hPage = MakeWindow("VUQ test page");
    ASSERT_NE(hPage, nullptr);
    ShowWindow(hPage, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(hPage));

    CUpdaterInstance later(strName.c_str());
    EXPECT_FALSE(later.Claim());
    EXPECT_FALSE(IsIconic(hPage)) << "restored";
    EXPECT_EQ(GetForegroundWindow(), hPage);

    // A box above the page comes first.
    HWND hBox = MakeWindow("VUQ test box", hPage);
    ASSERT_NE(hBox, nullptr);
    SetForegroundWindow(hPage);
    EXPECT_EQ(BringProcessWindowForward(GetCurrentProcessId()), hBox);
    EXPECT_EQ(GetForegroundWindow(), hBox);

    DestroyWindow(hBox);
    DestroyWindow(hPage);
    EXPECT_EQ(BringProcessWindowForward(GetCurrentProcessId()), nullptr) << "no window left to show";
}
