// vuq-legacy.exe: the legacy updater's wizard.
//
//   vuq-legacy.exe                              the update of the handset on this PC's
//                                               serial host driver port
//   vuq-legacy.exe --simulate [--time-scale N] [--simulate-fault NAME]...
//                                               the whole wizard against the virtual
//                                               handset (legacy dialect) and a simulated
//                                               desk (sync software, the handset's remote
//                                               API), in a private folder under TEMP that
//                                               the run sees as its TEMP and has as its
//                                               current directory, where the first page
//                                               finds the agent: "temp.dat" and
//                                               "Tessik_Console.exe" are copies of TEMP's,
//                                               or samples where TEMP has none; the folder
//                                               goes at the end and TEMP's own files are
//                                               never changed. --time-scale N runs every
//                                               wait N times faster; --simulate-fault NAME
//                                               makes the named thing go wrong
//                                               (sim/desk/SimFaults.h lists them).
//
// Without --simulate as its first argument the program reads no argument at all.
#include "platform/win32/Win32SystemHeaders.h"

#include "legacy/LegacyExchange.h"
#include "legacy/win32/LegacyApp.h"
#include "sim/desk/SimDesk.h"
#include "sim/handset/SimPortBus.h"
#include "host/ActiveSync.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32Libraries.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32PortDriver.h"
#include "platform/win32/Win32RemoteApi.h"
#include "ui/SimulateArguments.h"
#include "ui/win32/SimulatedDeskStart.h"
#include "ui/win32/WizardRunLog.h"
#include "ui/win32/UpdaterInstance.h"

#include <string>
#include <vector>

namespace
{
// The update of a handset on this PC, with the exact times: the Windows host, the
// port driver and the sync software's remote API ("rapi.dll" by its full path from
// the system folder, else from the sync manager's).
int RunOnThisPc(HINSTANCE hInstance)
{
    CClock clock;
    CWin32Platform host;
    PlatformContext platform;
    host.Fill(platform);
    char szManager[MAX_PATH_LEN] = {};
    ReadSyncManagerPath(platform, szManager, sizeof(szManager));
    CWin32PortDriver ports;
    CWin32RemoteApi remoteApi(RemoteApiFolders(szManager));
    platform.pClock = &clock;
    platform.pPortDriver = &ports;
    platform.pRemoteApi = &remoteApi;
    CWizardRunLog log;
    log.Start("vuq-legacy", platform.pHostEnvironment);
    char szPort[LEGACY_PORT_NAME_LEN] = {};
    FormatLegacyPortName(szPort, sizeof(szPort));
    CLegacyApp app(platform, hInstance, szPort);
    app.InitInstance();
    return 0;
}

// The wizard on the simulated desk, in a private folder under this PC's TEMP.
int RunSimulated(HINSTANCE hInstance, int argc, char** argv)
{
    // The handset is reached by its bus alias; nothing announces it to a window.
    CWin32HostEnvironment environment;
    CSimDesk desk(TimeScaleOf(argc, argv), &environment, nullptr, HANDSET_DIALECT_LEGACY);
    int nExit = 0;
    if (!StartSimulatedDesk(desk, argc, argv, "vuq-legacy --simulate", &nExit))
        return nExit;
    // The first page looks for the agent in the current directory. The desk moves
    // out of the folder again before it removes it.
    environment.SetCurrentDir(desk.TempFolder().c_str());
    // The log records what the virtual handset flashed.
    CWizardRunLog log;
    desk.Handset().SetPartDigests(log.Start("vuq-legacy", desk.Platform().pHostEnvironment, argc, argv));
    CLegacyApp app(desk.Platform(), hInstance, SIM_PORT_ALIAS);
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
