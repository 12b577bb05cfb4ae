/*
 * Routes the virtual handset's arrival and removal notices to the receiver given to Start, until
 * Stop clears it.
 */
#include "sim/handset/SimDeviceNotifier.h"

CSimDeviceNotifier::CSimDeviceNotifier(CVirtualHandset& handset) : m_Handset(handset)
{
}

CSimDeviceNotifier::~CSimDeviceNotifier()
{
    Stop();
}

bool CSimDeviceNotifier::Start(IDeviceEvents* pEvents)
{
    m_Handset.SetEventSink(pEvents);
    return true;
}

void CSimDeviceNotifier::Stop()
{
    m_Handset.SetEventSink(nullptr);
}
