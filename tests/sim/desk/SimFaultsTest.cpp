// The table of --simulate-fault names: every name is found, a wrong one is a
// usage error that lists the names, and each desk fault configures what its
// description says. The handset's faults are run whole in SimDeskRunTest (current
// updater) and LegacyHandsetRunTest (legacy run).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/ActiveSync.h"
#include "sim/desk/SimDesk.h"
#include "sim/desk/SimFaults.h"

namespace
{
const char* const HANDSET_FAULTS[] = {"stall", "drop", "fatal-verdict", "no-return", "not-compatible"};
const char* const DESK_FAULTS[] = {"no-remote-api", "slow-remote-api", "agent-copy-fails", "sync-refuses-to-close",
                                   "sync-manager-missing"};

bool IsHandsetFault(const std::string& strName)
{
    for (const char* pszName : HANDSET_FAULTS)
    {
        if (strName == pszName)
            return true;
    }
    return false;
}
}

// Every name the wizards and vuqctl document is in the table, with a description,
// and only the handset's are marked as the handset's.
TEST(SimFaults, EveryNameIsFoundAndMarked)
{
    std::vector<const char*> names(std::begin(DESK_FAULTS), std::end(DESK_FAULTS));
    names.insert(names.end(), std::begin(HANDSET_FAULTS), std::end(HANDSET_FAULTS));
    for (const char* pszName : names)
    {
        SCOPED_TRACE(pszName);
        const SIM_FAULT* pFault = FindSimFault(pszName);
        ASSERT_NE(pFault, nullptr);
        EXPECT_STREQ(pFault->pszName, pszName);
        EXPECT_GT(std::string(pFault->pszDescription).size(), 10u);
        EXPECT_EQ(pFault->bHandset, IsHandsetFault(pszName));
    }
    for (size_t i = 0; i < SimFaultCount(); ++i)
        EXPECT_EQ(FindSimFault(SimFaultAt(i).pszName), &SimFaultAt(i));
}

// Several names give their faults in order; the names are exact.
TEST(SimFaults, NamesGiveTheirFaultsInOrder)
{
    std::vector<const SIM_FAULT*> faults;
    std::string strError;
    ASSERT_TRUE(FindSimFaults({"stall", "no-remote-api", "stall"}, false, &faults, &strError));
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0], FindSimFault("stall"));
    EXPECT_EQ(faults[1], FindSimFault("no-remote-api"));
    EXPECT_EQ(faults[2], FindSimFault("stall"));
    EXPECT_TRUE(FindSimFaults({}, false, &faults, &strError));
    EXPECT_TRUE(faults.empty());
    EXPECT_EQ(FindSimFault("Stall"), nullptr);
    EXPECT_EQ(FindSimFault("stall "), nullptr);
    EXPECT_EQ(FindSimFault(""), nullptr);
    EXPECT_EQ(FindSimFault(nullptr), nullptr);
}

// A wrong name, or (for vuqctl) a desk fault where only the handset's apply, is a
// usage error that names it and lists exactly the names that can be given.
TEST(SimFaults, WrongNameListsTheNames)
{
    struct WRONG_CASE
    {
        const char* pszName;
        bool bHandsetOnly;
    };
    const WRONG_CASE CASES[] = {{"stal", false}, {"no-remote-api", true}, {"sync-manager-missing", true}, {"x", true}};
    for (const WRONG_CASE& c : CASES)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<const SIM_FAULT*> faults;
        std::string strError;
        EXPECT_FALSE(FindSimFaults({"stall", c.pszName}, c.bHandsetOnly, &faults, &strError));
        EXPECT_NE(strError.find(std::string("\"") + c.pszName + "\""), std::string::npos) << strError;
        // The list after the first line: every name that applies, and no other.
        std::string strList = strError.substr(strError.find('\n'));
        for (size_t i = 0; i < SimFaultCount(); ++i)
        {
            const SIM_FAULT& fault = SimFaultAt(i);
            bool bListed = strList.find(std::string("  ") + fault.pszName + " ") != std::string::npos;
            EXPECT_EQ(bListed, fault.bHandset || !c.bHandsetOnly) << fault.pszName;
        }
    }
    std::string strMissing = SimFaultUsageText(nullptr, false);
    EXPECT_NE(strMissing.find("needs a fault's name"), std::string::npos);
    for (size_t i = 0; i < SimFaultCount(); ++i)
        EXPECT_NE(strMissing.find(SimFaultAt(i).pszName), std::string::npos);
}

namespace
{
// A desk with one fault applied, and what its host and remote API then do.
struct DESK_FAULT_CASE
{
    const char* pszFault;
    std::function<void(CSimDesk& desk, bool bFaulty)> fnCheck;   // bFaulty: the fault was applied
};

void PrintTo(const DESK_FAULT_CASE& c, std::ostream* pOut)
{
    *pOut << c.pszFault;
}

class SimDeskFault : public ::testing::TestWithParam<DESK_FAULT_CASE>
{
};

LONG Connect(CSimDesk& desk, CEvent& event)
{
    RAPIINIT init{.cbSize = 12, .heRapiInit = &event, .hrRapiInit = -1};
    return desk.RemoteApi().CeRapiInitEx(&init);
}

const DESK_FAULT_CASE DESK_FAULT_CASES[] = {
    {"no-remote-api",
     [](CSimDesk& desk, bool bFaulty) {
         CEvent event(true, false);
         EXPECT_EQ(Connect(desk, event) != 0, bFaulty);
     }},
    {"slow-remote-api",
     [](CSimDesk& desk, bool bFaulty) {
         CEvent event(true, false);
         DWORD dwStart = desk.Clock().GetTickCount();
         ASSERT_EQ(Connect(desk, event), 0);
         if (!bFaulty)
         {
             EXPECT_EQ(desk.Clock().WaitForEvent(event, 0), EVENT_SIGNALLED);
             return;
         }
         // Not before the delay, and then without a disconnect in between.
         EXPECT_EQ(desk.Clock().WaitForEvent(event, SIM_SLOW_CONNECT_MS - 400), EVENT_TIMEOUT);
         EXPECT_FALSE(desk.RemoteApi().IsConnected());
         EXPECT_EQ(desk.Clock().WaitForEvent(event, 5000), EVENT_SIGNALLED);
         EXPECT_GE(desk.Clock().GetTickCount() - dwStart, SIM_SLOW_CONNECT_MS - 50);
         EXPECT_TRUE(desk.RemoteApi().IsConnected());
         // A disconnect before the delay cancels the connection.
         desk.RemoteApi().CeRapiUninit();
         CEvent second(true, false);
         ASSERT_EQ(Connect(desk, second), 0);
         desk.RemoteApi().CeRapiUninit();
         EXPECT_EQ(desk.Clock().WaitForEvent(second, SIM_SLOW_CONNECT_MS + 1000), EVENT_TIMEOUT);
     }},
    {"agent-copy-fails",
     [](CSimDesk& desk, bool bFaulty) {
         CEvent event(true, false);
         ASSERT_EQ(Connect(desk, event), 0);
         CE_HANDLE hFile = desk.RemoteApi().CeCreateFile("\\Windows\\Tessik_Console.exe", CE_GENERIC_WRITE, 0,
                                                         CE_CREATE_ALWAYS, 0);
         ASSERT_NE(hFile, CE_INVALID_HANDLE);
         const BYTE DATA[4] = {1, 2, 3, 4};
         DWORD dwWritten = 0;
         EXPECT_EQ(desk.RemoteApi().CeWriteFile(hFile, DATA, sizeof(DATA), &dwWritten), !bFaulty);
         desk.RemoteApi().CeCloseHandle(hFile);
     }},
    {"sync-refuses-to-close",
     [](CSimDesk& desk, bool bFaulty) {
         EXPECT_EQ(CloseActiveSync(desk.Platform()), !bFaulty);
         KillActiveSyncProcesses(desk.Platform());
         EXPECT_EQ(desk.Host().IsSyncLinkHeld(), bFaulty);
         EXPECT_EQ(desk.Host().HasWindow(SIM_CLASS_CONNECTION_MANAGER), bFaulty);
     }},
    {"sync-manager-missing",
     [](CSimDesk& desk, bool bFaulty) {
         REG_KEY hKey = 0;
         LONG lResult = desk.Platform().pRegistry->RegOpenKey(SIM_MANAGER_KEY, &hKey);
         EXPECT_EQ(lResult != REG_RESULT_SUCCESS, bFaulty);
         if (lResult == REG_RESULT_SUCCESS)
             desk.Platform().pRegistry->RegCloseKey(hKey);
         // The sync software itself still runs.
         EXPECT_TRUE(desk.Host().IsSyncLinkHeld());
     }},
};
}

// Each desk fault makes its part of the desk fail as it says; the same check on a
// desk without it passes.
TEST_P(SimDeskFault, ConfiguresWhatItSays)
{
    const DESK_FAULT_CASE& c = GetParam();
    const SIM_FAULT* pFault = FindSimFault(c.pszFault);
    ASSERT_NE(pFault, nullptr);
    EXPECT_FALSE(pFault->bHandset);
    for (bool bFaulty : {false, true})
    {
        SCOPED_TRACE(bFaulty ? "with the fault" : "without the fault");
        CSimDesk desk(20, nullptr, nullptr);
        if (bFaulty)
            desk.ApplyFault(*pFault);
        c.fnCheck(desk, bFaulty);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SimDeskFault, ::testing::ValuesIn(DESK_FAULT_CASES),
                         [](const ::testing::TestParamInfo<DESK_FAULT_CASE>& param) {
                             std::string strName = param.param.pszFault;
                             for (char& c : strName)
                                 c = c == '-' ? '_' : c;
                             return strName;
                         });
