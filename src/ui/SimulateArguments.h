// The command line of the wizards' simulated runs:
//
//   PROGRAM --simulate [--time-scale N] [--simulate-fault NAME]...
//
// Without --simulate as its first argument a program reads no argument at all.
// The fault names are checked against the simulator's table by the program.
#pragma once

#include <string>
#include <vector>

#include "common/Types.h"

constexpr DWORD MAX_TIME_SCALE = 1000;

// True when the first argument is --simulate.
bool IsSimulateCommand(int argc, char** argv);

// The time scale of a simulated run: the number after --time-scale (1 to 1000), 1
// without one or with a number out of range.
DWORD TimeScaleOf(int argc, char** argv);

// The names after every --simulate-fault, in order. False when the last
// --simulate-fault has no name after it.
bool SimulateFaultNamesOf(int argc, char** argv, std::vector<std::string>* pNames);
