/*
 * Prepares a simulated desk from the command line in three checked steps: the fault names are
 * read, then looked up, and only then is the desk given its private TEMP folder and are the found
 * faults applied. Each failure shows a message box, sets *pnExit and returns false.
 */
#include "ui/win32/SimulatedDeskStart.h"

#include "platform/win32/Win32SystemHeaders.h"

#include <string>
#include <vector>

#include "sim/desk/SimDesk.h"
#include "sim/desk/SimFaults.h"
#include "ui/SimulateArguments.h"

namespace
{
// No window is open yet: the box stands on its own, in front.
void ShowStartError(const char* pszTitle, const std::string& strText)
{
    MessageBoxA(nullptr, strText.c_str(), pszTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}
}

bool StartSimulatedDesk(CSimDesk& desk, int argc, char** argv, const char* pszTitle, int* pnExit)
{
    std::vector<std::string> faultNames;
    if (!SimulateFaultNamesOf(argc, argv, &faultNames))
    {
        // A malformed --simulate-fault gets the general usage text, not a message about one name.
        ShowStartError(pszTitle, SimFaultUsageText(nullptr, false));
        *pnExit = SIMULATE_EXIT_USAGE;
        return false;
    }
    std::vector<const SIM_FAULT*> faults;
    std::string strError;
    if (!FindSimFaults(faultNames, false, &faults, &strError))
    {
        // FindSimFaults fills strError with the text shown for a name it does not know.
        ShowStartError(pszTitle, strError);
        *pnExit = SIMULATE_EXIT_USAGE;
        return false;
    }
    // The folder comes after both name checks, so a usage error never creates anything under TEMP.
    if (!desk.UsePrivateTemp())
    {
        ShowStartError(pszTitle, "The simulated run could not make a folder of its own under TEMP.");
        *pnExit = SIMULATE_EXIT_NO_FOLDER;
        return false;
    }
    // Faults are applied only once the folder exists, in the order FindSimFaults returned them.
    for (const SIM_FAULT* pFault : faults)
        desk.ApplyFault(*pFault);
    return true;
}
