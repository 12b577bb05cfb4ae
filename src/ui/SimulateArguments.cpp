/*
 * Reads a simulated run's options from argv, starting at the third argument, since the second is
 * --simulate.
 */
#include "ui/SimulateArguments.h"

#include <cstdlib>
#include <cstring>

bool IsSimulateCommand(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], "--simulate") == 0;
}

DWORD TimeScaleOf(int argc, char** argv)
{
    for (int i = 2; i + 1 < argc; ++i)
    {
        if (std::strcmp(argv[i], "--time-scale") != 0)
            continue;
        char* pEnd = nullptr;
        long nScale = std::strtol(argv[i + 1], &pEnd, 10);
        // The whole word must be a number from 1 to MAX_TIME_SCALE. A value such as "12x" or "0"
        // is skipped, and any later --time-scale is tried.
        if (pEnd != argv[i + 1] && *pEnd == '\0' && nScale >= 1 && nScale <= static_cast<long>(MAX_TIME_SCALE))
            return static_cast<DWORD>(nScale);
    }
    return 1;
}

bool SimulateFaultNamesOf(int argc, char** argv, std::vector<std::string>* pNames)
{
    pNames->clear();
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--simulate-fault") != 0)
            continue;
        if (i + 1 >= argc)
            return false;
        // The next word is taken as the name even when it is another option, and the loop then
        // skips it.
        pNames->emplace_back(argv[++i]);
    }
    return true;
}
