/*
 * Keeps a fixed table of named faults, each pairing a name, a description, whether it only
 * configures the handset, and a function that configures the simulated desk or handset. Lookups
 * and listings walk the table in its order. FindSimFaults turns command-line names into table
 * entries or a usage error. Each apply function first checks that its target exists and otherwise
 * changes nothing.
 */
#include "sim/desk/SimFaults.h"

#include <cstring>

#include "sim/desk/SimHost.h"
#include "sim/desk/SimRemoteApi.h"
#include "sim/handset/VirtualHandset.h"

namespace
{
// The handset's fatal line for the reserve region, and its refusal of an operating
// system that does not fit it: both end the download in either dialect.
constexpr char FATAL_RESERVE_LINE[] = "Flash Incorrect.\n";
constexpr char NOT_COMPATIBLE_LINE[] = "OS not compatible.\n";

void NoRemoteApi(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pRemoteApi != nullptr)
        targets.pRemoteApi->SetConnectMode(SIM_CONNECT_FAIL);
}

void SlowRemoteApi(const SIM_FAULT_TARGETS& targets)
{
    // Both the remote API and the run's clock are needed, since the delay is spent on that clock.
    if (targets.pRemoteApi == nullptr || targets.pClock == nullptr)
        return;
    targets.pRemoteApi->SetConnectDelay(targets.pClock, SIM_SLOW_CONNECT_MS);
    targets.pRemoteApi->SetConnectMode(SIM_CONNECT_DELAYED);
}

void AgentCopyFails(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pRemoteApi != nullptr)
        targets.pRemoteApi->SetWriteFailsAt(1);
}

void SyncRefusesToClose(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHost == nullptr)
        return;
    // Only windows of these classes that exist at this point are marked; SetWindowRefusesClose
    // adds none.
    for (const char* pszClass : {SIM_CLASS_APP_MANAGER, SIM_CLASS_SYNC_MANAGER, SIM_CLASS_CONNECTION_MANAGER})
        targets.pHost->SetWindowRefusesClose(pszClass, true);
    // Its processes cannot be listed, so none is ended either: it keeps the link.
    targets.pHost->SetEnumProcessesFails(true);
}

void SyncManagerMissing(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHost != nullptr)
        targets.pHost->RemoveRegistryKey(SIM_MANAGER_KEY);
}

void Stall(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHandset != nullptr)
        targets.pHandset->StopReadingInOsFrame();
}

void Drop(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHandset != nullptr)
        targets.pHandset->DropAfterBytes(SIM_DROP_AFTER_BYTES, false);
}

void FatalVerdict(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHandset != nullptr)
        targets.pHandset->ScriptRepliesForKind(HANDSET_FRAME_RESERVE, {FATAL_RESERVE_LINE});
}

void NoReturn(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHandset != nullptr)
        targets.pHandset->SetNoComeBack(true);
}

void NotCompatible(const SIM_FAULT_TARGETS& targets)
{
    if (targets.pHandset != nullptr)
        targets.pHandset->ScriptRepliesForKind(HANDSET_FRAME_OS, {NOT_COMPATIBLE_LINE});
}

// This order is the order of every listing; entries with true in the third field are the handset's
// faults, the only ones accepted when bHandsetOnly is set.
const SIM_FAULT FAULTS[] = {
    {"no-remote-api", "the handset's remote API does not connect", false, NoRemoteApi},
    {"slow-remote-api", "the remote API's connection comes after 4 s", false, SlowRemoteApi},
    {"agent-copy-fails", "copying the device agent to the handset fails", false, AgentCopyFails},
    {"sync-refuses-to-close", "the sync software's windows refuse to close and it keeps the link", false,
     SyncRefusesToClose},
    {"sync-manager-missing", "no App Paths entry for the sync manager (another sync software)", false,
     SyncManagerMissing},
    {"stall", "the handset stops reading in the middle of the operating system", true, Stall},
    {"drop", "the handset leaves the bus in the middle of a frame and stays away", true, Drop},
    {"fatal-verdict", "the handset answers the reserve region with a fatal line", true, FatalVerdict},
    {"no-return", "the handset does not come back after phase 1", true, NoReturn},
    {"not-compatible", "the handset refuses the operating system as not compatible", true, NotCompatible},
};
}

size_t SimFaultCount()
{
    return sizeof(FAULTS) / sizeof(FAULTS[0]);
}

const SIM_FAULT& SimFaultAt(size_t nIndex)
{
    // nIndex must be below SimFaultCount(); it is not checked here.
    return FAULTS[nIndex];
}

const SIM_FAULT* FindSimFault(const char* pszName)
{
    // A null name finds nothing instead of reaching strcmp.
    if (pszName == nullptr)
        return nullptr;
    for (const SIM_FAULT& fault : FAULTS)
    {
        // Matching is exact and case-sensitive.
        if (std::strcmp(fault.pszName, pszName) == 0)
            return &fault;
    }
    return nullptr;
}

std::string SimFaultListText(bool bHandsetOnly)
{
    std::string strText;
    for (const SIM_FAULT& fault : FAULTS)
    {
        if (bHandsetOnly && !fault.bHandset)
            continue;
        std::string strName = fault.pszName;
        // Names are padded to 22 characters, or followed by one space when 22 or longer. For
        // example, "no-remote-api" (13) gets 9 spaces and "sync-refuses-to-close" (21) gets 1, so
        // the descriptions line up after the two-space indent.
        strName.resize(strName.size() < 22 ? 22 : strName.size() + 1, ' ');
        strText += "  " + strName + fault.pszDescription + "\n";
    }
    return strText;
}

void ApplySimFault(const SIM_FAULT& fault, const SIM_FAULT_TARGETS& targets)
{
    fault.pfnApply(targets);
}

std::string SimFaultUsageText(const char* pszUnknown, bool bHandsetOnly)
{
    // A null pszUnknown means the option came without a name.
    std::string strText = pszUnknown != nullptr ? "--simulate-fault: unknown fault \"" + std::string(pszUnknown) + "\"."
                                                : std::string("--simulate-fault needs a fault's name.");
    strText += bHandsetOnly ? " The handset's faults are:\n" : " The faults are:\n";
    return strText + SimFaultListText(bHandsetOnly);
}

bool FindSimFaults(const std::vector<std::string>& names, bool bHandsetOnly, std::vector<const SIM_FAULT*>* pFaults,
                   std::string* pstrError)
{
    // The output list is cleared first, so on failure it holds only the faults found before the
    // bad name.
    pFaults->clear();
    for (const std::string& strName : names)
    {
        const SIM_FAULT* pFault = FindSimFault(strName.c_str());
        // A desk fault given with bHandsetOnly is reported with the same text as an unknown name.
        if (pFault == nullptr || (bHandsetOnly && !pFault->bHandset))
        {
            *pstrError = SimFaultUsageText(strName.c_str(), bHandsetOnly);
            return false;
        }
        // A name given twice is added twice.
        pFaults->push_back(pFault);
    }
    return true;
}
