// The simulated desk of the wizards' --simulate: a desktop with the sync software
// running (CSimHost: its manager's windows, event, registry path and processes; the
// connectivity service on a host of the Vista generation), the handset's remote API
// (CSimRemoteApi, "RomVer" and "GSMVer" in its registry), and the virtual handset on
// the in-process bus, reached through CSimPortDriver. Starting the device agent on
// the handset puts it into its USB-downloader mode once the sync software has let
// go of the link, as the real agent does.
//
// Files are the host's own: the environment facility (TEMP, current directory, free
// space, deleting) is the one given, not the simulated host's. UsePrivateTemp puts
// the run into a private folder under that TEMP (CSimTempFolder), so that the run
// never touches the files in the real TEMP; the desk removes the folder when it goes.
#pragma once

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceNotifier.h"
#include "platform/Platform.h"
#include "sim/desk/SimHost.h"
#include "sim/handset/SimPortBus.h"
#include "sim/handset/SimPortDriver.h"
#include "sim/desk/SimFaults.h"
#include "sim/desk/SimRemoteApi.h"
#include "sim/desk/SimSleepGuard.h"
#include "sim/desk/SimTempFolder.h"
#include "sim/handset/VirtualHandset.h"

class CSimDesk
{
public:
    // Every wait of the run dwTimeScale times shorter (1: the exact times). The
    // handset announces its arrivals and removals to pEvents (null: to nobody; the
    // legacy updater reaches it by the bus's alias); pEnvironment serves the files.
    // Both outlive the desk. nDialect: the handset's replies, those of the current
    // updater or of the legacy one (HANDSET_DIALECT_*).
    CSimDesk(DWORD dwTimeScale, IHostEnvironment* pEnvironment, IDeviceEvents* pEvents,
             int nDialect = HANDSET_DIALECT_CURRENT);
    ~CSimDesk();
    CSimDesk(const CSimDesk&) = delete;
    CSimDesk& operator=(const CSimDesk&) = delete;

    // Makes the private folder under the given environment's TEMP, with copies of
    // the real TEMP's "temp.dat" and agent or the samples, and makes it the TEMP
    // of the run's environment. False when there is no TEMP or no folder could be
    // made there.
    bool UsePrivateTemp();
    // The private folder's full path; empty without one.
    const std::string& TempFolder() const { return m_TempFolder.Path(); }
    const CSimTempFolder& TempFolderState() const { return m_TempFolder; }

    // Configures a fault of the table on this desk's host, remote API and handset.
    void ApplyFault(const SIM_FAULT& fault);

    // The context of a run on this desk; its message box is left null.
    const PlatformContext& Platform() const { return m_Platform; }

    CClock& Clock() { return m_Clock; }
    CSimHost& Host() { return m_Host; }
    CSimRemoteApi& RemoteApi() { return m_RemoteApi; }
    // The run's sleep guard: a simulated run keeps the PC awake only in this record.
    CSimSleepGuard& SleepGuard() { return m_SleepGuard; }
    CSimPortBus& Bus() { return m_Bus; }
    CVirtualHandset& Handset() { return m_Handset; }

private:
    CClock m_Clock;
    CSimHost m_Host;
    CSimRemoteApi m_RemoteApi;
    CSimSleepGuard m_SleepGuard;
    CSimPortBus m_Bus;
    CSimPortDriver m_Ports;
    CVirtualHandset m_Handset;
    std::unique_ptr<CSimAgentStart> m_pAgentStart;
    IHostEnvironment* m_pEnvironment;
    CSimTempFolder m_TempFolder;
    std::unique_ptr<CSimTempEnvironment> m_pTempEnvironment;
    PlatformContext m_Platform;
};
