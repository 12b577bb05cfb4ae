/*
 * Counts holds per thread, failed ones included, so each Hold needs its Release; only the Release
 * that brings the count to zero clears the system-required state.
 */
#include "platform/win32/Win32SleepGuard.h"

#include "common/Trace.h"
#include "platform/win32/Win32SystemHeaders.h"

namespace
{
// The holds of the calling thread not released yet.
thread_local int t_nHolds = 0;
}

bool CWin32SleepGuard::Hold()
{
    ++t_nHolds;
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
    {
        Trace(false, "SetThreadExecutionState failed: the PC is not kept awake\r\n");
        return false;
    }
    return true;
}

void CWin32SleepGuard::Release()
{
    if (t_nHolds > 0 && --t_nHolds == 0)
        SetThreadExecutionState(ES_CONTINUOUS);
}
