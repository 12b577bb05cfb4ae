// The start both wizards' --simulate share: the --simulate-fault names read, the
// simulated desk put in its private folder under TEMP, and the named faults applied.
#pragma once

class CSimDesk;

// Exit codes of a simulated start that could not go on.
constexpr int SIMULATE_EXIT_NO_FOLDER = 1;   // no private folder could be made under TEMP
constexpr int SIMULATE_EXIT_USAGE = 2;       // a --simulate-fault without a name, or an unknown name

// Prepares desk for a run of the wizard. False when it cannot: the reason is shown in
// a message box titled pszTitle (the list of names for a usage error) and *pnExit
// says how the program ends. Nothing is made under TEMP for a usage error.
bool StartSimulatedDesk(CSimDesk& desk, int argc, char** argv, const char* pszTitle, int* pnExit);
