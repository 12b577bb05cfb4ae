/*
 * Builds the test's link to the virtual handset over one of two transports, with the port drivers
 * that reach it: the in-process bus with simulated drivers, or a pseudo-terminal transport with
 * the tty driver. The constructor keeps a raw pointer to the bus, owned by m_pTransport, and
 * OtherDriver uses it to tell the cases apart. FollowHandset gives a name that stays valid as the
 * handset reappears.
 */
#include "testsupport/posix/HandsetLink.h"

#include <unistd.h>

#include "platform/posix/TtyPortDriver.h"
#include "sim/handset/posix/PtyHandsetTransport.h"
#include "sim/handset/SimPortDriver.h"

namespace
{
// Keeps a symbolic link pointing at the handset's current pseudo-terminal, as a
// stable name under /dev/serial/by-id points at the current node.
class CStableLink : public IDeviceEvents
{
public:
    explicit CStableLink(std::string strLink) : m_strLink(std::move(strLink)) {}
    ~CStableLink() override { ::unlink(m_strLink.c_str()); }
    // Removes the old link first, as symlink fails when the name already exists; if the new link
    // cannot be made, none is left.
    void OnDeviceArrival(const char* pszName) override
    {
        ::unlink(m_strLink.c_str());
        if (::symlink(pszName, m_strLink.c_str()) != 0)
            ::unlink(m_strLink.c_str());
    }
    void OnDeviceRemoval(const char*) override { ::unlink(m_strLink.c_str()); }

private:
    std::string m_strLink;
};
}

const char* HandsetLinkName(int nLink)
{
    return nLink == HANDSET_LINK_IN_PROCESS ? "InProcess" : "Pty";
}

CHandsetLink::CHandsetLink(int nLink, DWORD dwWriteLimitMs) : m_nLink(nLink)
{
    if (nLink == HANDSET_LINK_IN_PROCESS)
    {
        auto pBus = std::make_unique<CSimPortBus>();
        // Taken before the move; it stays valid because m_pTransport then owns the same object.
        m_pBus = pBus.get();
        m_pTransport = std::move(pBus);
    }
    else
    {
        m_pTransport = std::make_unique<CPtyHandsetTransport>();
    }
    // Made last, since OtherDriver picks the driver by whether m_pBus is set.
    m_pDriver = OtherDriver(dwWriteLimitMs);
}

std::unique_ptr<IPortDriver> CHandsetLink::OtherDriver(DWORD dwWriteLimitMs)
{
    if (m_pBus != nullptr)
        return std::make_unique<CSimPortDriver>(*m_pBus, dwWriteLimitMs);
    return std::make_unique<CTtyPortDriver>(dwWriteLimitMs);
}

CHandsetLink::~CHandsetLink() = default;

std::string CHandsetLink::FollowHandset(CVirtualHandset& handset, const std::string& strFolder)
{
    if (m_nLink == HANDSET_LINK_IN_PROCESS)
        return SIM_PORT_ALIAS;
    std::string strLink = strFolder + "/ttyVUQ";
    m_pStableName = std::make_unique<CStableLink>(strLink);
    // Handed over as a raw pointer while m_pStableName keeps ownership for the life of this link.
    handset.SetEventSink(m_pStableName.get());
    return strLink;
}
