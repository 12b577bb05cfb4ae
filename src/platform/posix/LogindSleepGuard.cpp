#include "platform/posix/LogindSleepGuard.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/Trace.h"

namespace
{
const char LOGIND_SERVICE[] = "org.freedesktop.login1";
const char LOGIND_PATH[] = "/org/freedesktop/login1";
const char LOGIND_MANAGER[] = "org.freedesktop.login1.Manager";
const char LOCK_MODE[] = "block";
// How long logind may take to answer, instead of sd-bus's 25 s: a logind that does
// not answer holds the run up no longer than this.
constexpr uint64_t LOGIND_CALL_LIMIT_USEC = 5000000;

// True when the error says that nothing on the bus answers for logind's manager.
bool IsLogindAbsent(const sd_bus_error* pError)
{
    return sd_bus_error_has_name(pError, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(pError, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
           sd_bus_error_has_name(pError, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
           sd_bus_error_has_name(pError, SD_BUS_ERROR_UNKNOWN_INTERFACE) ||
           sd_bus_error_has_name(pError, SD_BUS_ERROR_UNKNOWN_METHOD);
}

enum INHIBIT_RESULT
{
    INHIBIT_TAKEN,
    INHIBIT_REFUSED,
    INHIBIT_NO_LOGIND,
};

// One Inhibit call; *pnFd is a descriptor of the guard's own when taken.
int Inhibit(sd_bus* pBus, const char* pszWhat, int* pnFd)
{
    // SD_BUS_ERROR_NULL written out: the macro is a C compound literal, which C++ lacks.
    sd_bus_error error = {nullptr, nullptr, 0};
    sd_bus_message* pReply = nullptr;
    int nErr = sd_bus_call_method(pBus, LOGIND_SERVICE, LOGIND_PATH, LOGIND_MANAGER, "Inhibit", &error, &pReply,
                                  "ssss", pszWhat, LOGIND_LOCK_WHO, LOGIND_LOCK_WHY, LOCK_MODE);
    int nResult = INHIBIT_REFUSED;
    if (nErr < 0)
    {
        if (IsLogindAbsent(&error))
        {
            Trace(false, "no logind on the system bus (%s): the PC is not kept awake\r\n",
                  error.message != nullptr ? error.message : std::strerror(-nErr));
            nResult = INHIBIT_NO_LOGIND;
        }
        else
        {
            Trace(false, "logind refused the inhibitor lock \"%s\": %s\r\n", pszWhat,
                  error.message != nullptr ? error.message : std::strerror(-nErr));
        }
    }
    else
    {
        int nReplyFd = -1;
        nErr = sd_bus_message_read(pReply, "h", &nReplyFd);
        // The reply owns its descriptor and closes it with the message: the lock
        // needs a copy of its own.
        *pnFd = nErr >= 0 ? fcntl(nReplyFd, F_DUPFD_CLOEXEC, 3) : -1;
        if (*pnFd >= 0)
        {
            Trace(false, "logind inhibitor lock \"%s\" taken\r\n", pszWhat);
            nResult = INHIBIT_TAKEN;
        }
        else
        {
            Trace(false, "logind's inhibitor lock \"%s\" could not be kept: %s\r\n", pszWhat,
                  std::strerror(nErr < 0 ? -nErr : errno));
        }
    }
    sd_bus_message_unref(pReply);
    sd_bus_error_free(&error);
    return nResult;
}
}

CLogindSleepGuard::~CLogindSleepGuard()
{
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
}

int CLogindSleepGuard::TakeLock()
{
    sd_bus* pBus = nullptr;
    int nErr = sd_bus_open_system(&pBus);
    if (nErr < 0)
    {
        Trace(false, "no system bus (%s): the PC is not kept awake\r\n", std::strerror(-nErr));
        return -1;
    }
    sd_bus_set_method_call_timeout(pBus, LOGIND_CALL_LIMIT_USEC);
    int nFd = -1;
    if (Inhibit(pBus, LOGIND_LOCK_WHAT_WITH_LID, &nFd) == INHIBIT_REFUSED)
        Inhibit(pBus, LOGIND_LOCK_WHAT, &nFd);
    // The lock lives with its descriptor, not with the connection.
    sd_bus_flush_close_unref(pBus);
    return nFd;
}

bool CLogindSleepGuard::Hold()
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (m_nHolds++ == 0)
        m_nLockFd = TakeLock();
    return m_nLockFd >= 0;
}

void CLogindSleepGuard::Release()
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (m_nHolds == 0 || --m_nHolds > 0)
        return;
    if (m_nLockFd >= 0)
    {
        ::close(m_nLockFd);
        Trace(false, "logind inhibitor lock released\r\n");
    }
    m_nLockFd = -1;
}
