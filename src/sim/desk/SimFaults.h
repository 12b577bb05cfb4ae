// What goes wrong in a simulated run, chosen by name: the wizards' and vuqctl's
// --simulate-fault NAME. Each fault configures the simulated desk (CSimHost,
// CSimRemoteApi) or the virtual handset before the run starts, so that anyone can
// see each failure path and the page or message it ends on. The handset's faults
// apply to every simulated run; the desk's only where there is a desk (the
// wizards), since vuqctl flash starts with the handset already in its downloader.
#pragma once

#include <string>
#include <vector>

#include "common/Types.h"

class CSimHost;
class CSimRemoteApi;
class CVirtualHandset;
class IClock;

// What a fault may configure; a part a run does not have is null.
struct SIM_FAULT_TARGETS
{
    CSimHost* pHost = nullptr;
    CSimRemoteApi* pRemoteApi = nullptr;
    CVirtualHandset* pHandset = nullptr;
    IClock* pClock = nullptr;   // the run's clock, for faults that take time
};

struct SIM_FAULT
{
    const char* pszName;
    const char* pszDescription;
    bool bHandset;   // configures the handset only
    void (*pfnApply)(const SIM_FAULT_TARGETS& targets);
};

// How long the slow remote API takes to connect, in ms of the run's clock.
constexpr DWORD SIM_SLOW_CONNECT_MS = 4000;
// Where the dropping handset leaves the bus: this many bytes into its first frame
// (the phase-1 image, which is always longer).
constexpr QWORD SIM_DROP_AFTER_BYTES = 16384;

// Every fault, in the order the lists show them.
size_t SimFaultCount();
const SIM_FAULT& SimFaultAt(size_t nIndex);
// The fault of this name (exact, lower case), null when there is none.
const SIM_FAULT* FindSimFault(const char* pszName);

// The names and descriptions, one "  NAME  DESCRIPTION" line each, of every fault
// or (bHandsetOnly) of the handset's faults only.
std::string SimFaultListText(bool bHandsetOnly);

// The faults of these names, in order. False when a name is not in the table (or,
// with bHandsetOnly, not one of the handset's faults); *pstrError then says which
// and lists the names that can be given.
bool FindSimFaults(const std::vector<std::string>& names, bool bHandsetOnly, std::vector<const SIM_FAULT*>* pFaults,
                   std::string* pstrError);
// The usage error of a --simulate-fault without a name or with an unknown one.
std::string SimFaultUsageText(const char* pszUnknown, bool bHandsetOnly);

// Configures the fault on what the targets give; a fault whose target is missing
// configures nothing.
void ApplySimFault(const SIM_FAULT& fault, const SIM_FAULT_TARGETS& targets);
