// vuq.exe: the updater wizard.
//
//   vuq.exe                              the update of the handset on this PC's USB link
//   vuq.exe --simulate [--time-scale N] [--simulate-fault NAME]...
//                                        the whole wizard against the virtual handset and a
//                                        simulated desk (sync software, its service, the
//                                        handset's remote API), in a private folder under
//                                        TEMP that the run sees as its TEMP: "temp.dat" and
//                                        "Tessik_Console.exe" are copies of TEMP's, or
//                                        samples where TEMP has none; the folder goes at
//                                        the end and TEMP's own files are never changed.
//                                        --time-scale N runs every wait N times faster;
//                                        --simulate-fault NAME makes the named thing go
//                                        wrong (sim/desk/SimFaults.h lists them).
//
// Without --simulate as its first argument the program reads no argument at all.
#include "platform/win32/Win32SystemHeaders.h"

#include "app/win32/VuqApp.h"
#include "app/win32/WindowDeviceEvents.h"
#include "sim/desk/SimDesk.h"
#include "host/ActiveSync.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32Libraries.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32PortDriver.h"
#include "platform/win32/Win32RemoteApi.h"
#include "platform/win32/WinUsbBulk.h"
#include "ui/SimulateArguments.h"
#include "ui/win32/SimulatedDeskStart.h"
#include "ui/win32/WizardRunLog.h"
#include "ui/win32/UpdaterInstance.h"

#include <string>
#include <vector>

namespace
{
// The update of a handset on this PC, with the exact times: the Windows host, the
// port driver, WinUSB and the sync software's remote API (each library loaded by its
// full path from the system folder, "rapi.dll" else from the sync manager's; a PC
// without one behaves as one without a handset).
int RunOnThisPc(HINSTANCE hInstance)
{
    CClock clock;
    CWin32Platform host;
    PlatformContext platform;
    host.Fill(platform);
    char szManager[MAX_PATH_LEN] = {};
    ReadSyncManagerPath(platform, szManager, sizeof(szManager));
    CWin32PortDriver ports;
    CWinUsbBulk bulk;
    CWin32RemoteApi remoteApi(RemoteApiFolders(szManager));
    platform.pClock = &clock;
    platform.pPortDriver = &ports;
    platform.pBulkUsb = &bulk;
    platform.pRemoteApi = &remoteApi;
    CWizardRunLog log;
    log.Start("vuq", platform.pHostEnvironment);
    CVUQApp app(platform, hInstance);
    app.InitInstance();
    return 0;
}

// The wizard on the simulated desk, in a private folder under this PC's TEMP.
int RunSimulated(HINSTANCE hInstance, int argc, char** argv)
{
    // The handset announces itself to the open progress window, as the system does.
    CWin32HostEnvironment environment;
    CWindowDeviceEvents events;
    CSimDesk desk(TimeScaleOf(argc, argv), &environment, &events);
    int nExit = 0;
    if (!StartSimulatedDesk(desk, argc, argv, "vuq --simulate", &nExit))
        return nExit;
    // The log records what the virtual handset flashed.
    CWizardRunLog log;
    desk.Handset().SetPartDigests(log.Start("vuq", desk.Platform().pHostEnvironment, argc, argv));
    CVUQApp app(desk.Platform(), hInstance);
    app.SetProgressWindowObserver(&events);
    app.InitInstance();
    return 0;
}
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // No library is looked for in the folder the program was started from, and only
    // one updater runs at a time: a second start brings the first forward and ends.
    RemoveCurrentDirectoryFromLibrarySearch();
    CUpdaterInstance instance;
    if (!instance.Claim())
        return 0;
    if (IsSimulateCommand(__argc, __argv))
        return RunSimulated(hInstance, __argc, __argv);
    return RunOnThisPc(hInstance);
}
