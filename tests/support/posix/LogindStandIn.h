// logind's stand-in for the tests of the Linux sleep guard: a private system bus (a
// dbus-daemon of its own, in a temporary folder) with python3-dbusmock's logind
// template on it. While it lives, DBUS_SYSTEM_BUS_ADDRESS points at the private bus,
// so sd-bus's system bus is that one. The template keeps every inhibitor lock until
// the other end of the descriptor it handed out is closed, and lists the locks it
// holds (ListInhibitors): a test sees a lock taken and let go.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Types.h"
#include "testsupport/TestFiles.h"
#include "testsupport/posix/ChildProcess.h"

struct LOGIND_LOCK
{
    std::string strWhat;
    std::string strWho;
    std::string strWhy;
    std::string strMode;
};

enum STAND_IN_START
{
    STAND_IN_STARTED,
    STAND_IN_MISSING,   // dbus-daemon or python3-dbusmock is not installed: the test skips
    STAND_IN_FAILED,    // installed, but it did not come up: the test fails
};

class CLogindStandIn
{
public:
    CLogindStandIn();
    // Stops logind and the bus, and puts DBUS_SYSTEM_BUS_ADDRESS back.
    ~CLogindStandIn();
    CLogindStandIn(const CLogindStandIn&) = delete;
    CLogindStandIn& operator=(const CLogindStandIn&) = delete;

    // Starts the private bus and, with bLogind, logind on it, and waits until it
    // answers. bRefuseLidSwitch: a logind that refuses every lock naming
    // "handle-lid-switch", as one whose policy does not grant it. The reason goes to
    // *pstrWhyNot unless STAND_IN_STARTED.
    int Start(bool bLogind, bool bRefuseLidSwitch, std::string* pstrWhyNot);

    // The locks logind holds now; false when it could not be asked.
    bool Locks(std::vector<LOGIND_LOCK>* pLocks);
    // Waits (real time, up to dwRealMs) until logind holds nCount locks, and returns
    // the locks as last seen. logind drops a lock when it sees its descriptor closed,
    // which it may notice a moment after the close.
    std::vector<LOGIND_LOCK> WaitForLocks(size_t nCount, DWORD dwRealMs);

private:
    int StartBus(std::string* pstrWhyNot);
    int StartLogind(bool bRefuseLidSwitch, std::string* pstrWhyNot);

    CTempFolder m_Folder;
    CChildProcess m_Bus;
    CChildProcess m_Logind;
    std::string m_strAddress;
    bool m_bHadAddress = false;
    std::string m_strSavedAddress;
};

// A program found in PATH (or at one of the usual places); empty when none is there.
std::string FindProgram(const char* pszName);
