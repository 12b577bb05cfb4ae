/*
 * Brings up a private dbus-daemon and a python3-dbusmock logind for tests, and asks that logind
 * which inhibitor locks it holds. Start runs StartBus, which writes the bus config into the
 * temporary folder, starts the daemon and points DBUS_SYSTEM_BUS_ADDRESS at the address it prints.
 * Start then runs StartLogind, which starts dbusmock on that bus and polls Locks until it answers.
 * Locks opens a new sd-bus system connection on each call, so it follows the variable StartBus
 * set. The constructor saves the variable; the destructor stops logind, then the bus, and restores
 * it.
 */
#include "testsupport/posix/LogindStandIn.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "platform/Clock.h"

namespace
{
// How long the bus and logind get to come up, and the pause between two looks.
constexpr DWORD START_LIMIT_MS = 20000;
// With START_LIMIT_MS this allows at most 20000 / 50 = 400 looks.
constexpr DWORD POLL_MS = 50;

// A bus of the system kind that lets everyone own any name and call anything: the
// test's logind and the code under test are the only ones on it.
const char BUS_CONFIG[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

// logind whose policy does not grant the lid switch's lock: the template's logind
// with an Inhibit that refuses it and passes every other lock on.
const char REFUSING_TEMPLATE[] = R"('''logind that does not grant "handle-lid-switch"'''
import dbus
from dbusmock.templates import logind as _logind
from dbusmock.templates.logind import BUS_NAME, MAIN_OBJ, MAIN_IFACE, SYSTEM_BUS, load, ListInhibitors


@dbus.service.method(MAIN_IFACE, in_signature='ssss', out_signature='h')
def Inhibit(self, what, who, why, mode):
    if 'handle-lid-switch' in what.split(':'):
        raise dbus.exceptions.DBusException('Permission denied', name='org.freedesktop.DBus.Error.AccessDenied')
    return _logind.Inhibit(self, what, who, why, mode)
)";

// A Python that has dbusmock: Debian's, or the first in PATH.
std::string FindDbusmockPython()
{
    // The Debian path first, then the one found in PATH; both may be the same file, which only
    // costs a second probe.
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    std::string strInPath = FindProgram("python3");
    if (!strInPath.empty())
        candidates.push_back(strInPath);
    for (const std::string& strPython : candidates)
    {
        if (::access(strPython.c_str(), X_OK) != 0)
            continue;
        CChildProcess probe;
        // Taken only if it imports dbusmock and exits 0; a probe that hangs is killed after
        // START_LIMIT_MS and gives -1.
        if (probe.Start(strPython, {"-c", "import dbusmock"}) && probe.Wait(START_LIMIT_MS) == 0)
            return strPython;
    }
    return std::string();
}

std::string Replace(std::string strText, const std::string& strFrom, const std::string& strTo)
{
    // Only the first occurrence is replaced; BUS_CONFIG has a single @SOCKET@.
    size_t nPos = strText.find(strFrom);
    if (nPos != std::string::npos)
        strText.replace(nPos, strFrom.size(), strTo);
    return strText;
}
}

std::string FindProgram(const char* pszName)
{
    // A missing PATH counts as empty; the usual directories go last, so PATH "/opt/x" is searched
    // as "/opt/x:/usr/bin:/bin".
    std::string strPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    strPath += ":/usr/bin:/bin";
    size_t nStart = 0;
    // <= so the piece after the last colon is read too; empty pieces from "::" are skipped rather
    // than meaning the current directory.
    while (nStart <= strPath.size())
    {
        size_t nEnd = strPath.find(':', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        std::string strDir = strPath.substr(nStart, nEnd - nStart);
        if (!strDir.empty())
        {
            std::string strCandidate = strDir + "/" + pszName;
            if (::access(strCandidate.c_str(), X_OK) == 0)
                return strCandidate;
        }
        nStart = nEnd + 1;
    }
    return std::string();
}

CLogindStandIn::CLogindStandIn()
{
    const char* pszAddress = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    m_bHadAddress = pszAddress != nullptr;
    if (pszAddress != nullptr)
        m_strSavedAddress = pszAddress;
}

CLogindStandIn::~CLogindStandIn()
{
    // logind first, so it does not see its bus go.
    m_Logind.Signal(SIGTERM);
    // Wait kills a child still running after START_LIMIT_MS; an unstarted CChildProcess fails
    // Signal and returns -1 from Wait at once.
    m_Logind.Wait(START_LIMIT_MS);
    m_Bus.Signal(SIGTERM);
    m_Bus.Wait(START_LIMIT_MS);
    if (m_bHadAddress)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_strSavedAddress.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

int CLogindStandIn::Start(bool bLogind, bool bRefuseLidSwitch, std::string* pstrWhyNot)
{
    int nStart = StartBus(pstrWhyNot);
    // logind is started only on a bus that came up.
    if (nStart == STAND_IN_STARTED && bLogind)
        nStart = StartLogind(bRefuseLidSwitch, pstrWhyNot);
    return nStart;
}

int CLogindStandIn::StartBus(std::string* pstrWhyNot)
{
    std::string strDaemon = FindProgram("dbus-daemon");
    if (strDaemon.empty())
    {
        *pstrWhyNot = "dbus-daemon is not installed (Debian package dbus-daemon)";
        return STAND_IN_MISSING;
    }
    std::string strConfig = m_Folder.File("bus.conf");
    {
        std::ofstream config(strConfig);
        config << Replace(BUS_CONFIG, "@SOCKET@", m_Folder.File("system_bus_socket"));
    }
    // --nofork keeps the daemon as the watched child; --print-address=1 writes the bus address,
    // ended by a newline, to its standard output.
    if (!m_Bus.Start(strDaemon, {"--config-file=" + strConfig, "--nofork", "--nopidfile", "--print-address=1"}))
    {
        *pstrWhyNot = "dbus-daemon could not be started";
        return STAND_IN_FAILED;
    }
    // The first newline marks a complete address.
    bool bAddress =
        m_Bus.WaitFor([](const std::string& strOut, const std::string&) { return strOut.find('\n') != std::string::npos; },
                      START_LIMIT_MS);
    if (!bAddress)
    {
        *pstrWhyNot = "dbus-daemon gave no address: " + m_Bus.Err();
        return STAND_IN_FAILED;
    }
    // Set in this process, so the sd-bus calls in Locks and the processes it starts afterwards
    // reach the private bus.
    m_strAddress = m_Bus.Out().substr(0, m_Bus.Out().find('\n'));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_strAddress.c_str(), 1);
    return STAND_IN_STARTED;
}

int CLogindStandIn::StartLogind(bool bRefuseLidSwitch, std::string* pstrWhyNot)
{
    std::string strPython = FindDbusmockPython();
    if (strPython.empty())
    {
        *pstrWhyNot = "python3-dbusmock is not installed";
        return STAND_IN_MISSING;
    }
    // The built-in template by name, or the path of the refusing one written into the folder;
    // dbusmock's --template accepts either.
    std::string strTemplate = "logind";
    if (bRefuseLidSwitch)
    {
        strTemplate = m_Folder.File("logind_without_lid_switch.py");
        // The stream closes at the end of this block, before dbusmock reads the file.
        std::ofstream file(strTemplate);
        file << REFUSING_TEMPLATE;
    }
    if (!m_Logind.Start(strPython, {"-m", "dbusmock", "--system", "--template", strTemplate}))
    {
        *pstrWhyNot = "dbusmock could not be started";
        return STAND_IN_FAILED;
    }
    // Scale 1: the counted milliseconds are real ones.
    CClock clock(1);
    std::vector<LOGIND_LOCK> locks;
    for (DWORD dwWaited = 0; dwWaited < START_LIMIT_MS; dwWaited += POLL_MS)
    {
        // A successful ListInhibitors is taken as logind being up.
        if (Locks(&locks))
            return STAND_IN_STARTED;
        clock.Sleep(POLL_MS);
    }
    m_Logind.Wait(0);
    *pstrWhyNot = "logind's stand-in did not come up: " + m_Logind.Err();
    return STAND_IN_FAILED;
}

bool CLogindStandIn::Locks(std::vector<LOGIND_LOCK>* pLocks)
{
    pLocks->clear();
    // A new connection per call, opened on whatever DBUS_SYSTEM_BUS_ADDRESS names now.
    sd_bus* pBus = nullptr;
    if (sd_bus_open_system(&pBus) < 0)
        return false;
    // SD_BUS_ERROR_NULL written out: the macro is a C compound literal, which C++ lacks.
    sd_bus_error error = {nullptr, nullptr, 0};
    sd_bus_message* pReply = nullptr;
    // ListInhibitors answers with an array of (what, who, why, mode, uid, pid); any failure in the
    // call or entering the array leaves bDone false.
    bool bDone = sd_bus_call_method(pBus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "ListInhibitors", &error, &pReply, "") >= 0 &&
                 sd_bus_message_enter_container(pReply, SD_BUS_TYPE_ARRAY, "(ssssuu)") >= 0;
    while (bDone)
    {
        const char* pszWhat = nullptr;
        const char* pszWho = nullptr;
        const char* pszWhy = nullptr;
        const char* pszMode = nullptr;
        uint32_t nUid = 0;
        uint32_t nPid = 0;
        // 0 means the end of the array, so bDone stays true only for a clean end; a negative
        // result makes Locks fail.
        int nRead = sd_bus_message_read(pReply, "(ssssuu)", &pszWhat, &pszWho, &pszWhy, &pszMode, &nUid, &nPid);
        if (nRead <= 0)
        {
            bDone = nRead == 0;
            break;
        }
        // The strings point into pReply, so they are copied into the lock before the reply is
        // released.
        pLocks->push_back({pszWhat, pszWho, pszWhy, pszMode});
    }
    sd_bus_message_unref(pReply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(pBus);
    return bDone;
}

std::vector<LOGIND_LOCK> CLogindStandIn::WaitForLocks(size_t nCount, DWORD dwRealMs)
{
    CClock clock(1);
    std::vector<LOGIND_LOCK> locks;
    // Locks is asked at least once even with dwRealMs 0; dwRealMs 200 gives looks at 0, 50, 100,
    // 150 and 200 counted ms, and the calls themselves add real time.
    for (DWORD dwWaited = 0;; dwWaited += POLL_MS)
    {
        if (Locks(&locks) && locks.size() == nCount)
            break;
        if (dwWaited >= dwRealMs)
            break;
        clock.Sleep(POLL_MS);
    }
    return locks;
}
