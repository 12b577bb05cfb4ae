/*
 * Counts this process's threads by filtering a system-wide thread snapshot on its own id, and its
 * open handles from the process handle count. The heap is never read here, so bHeapKnown stays
 * false and the campaign skips its heap check.
 */
#include "campaign/ResourceProbe.h"

#include <windows.h>
#include <tlhelp32.h>

RESOURCE_LEVEL MeasureResources()
{
    RESOURCE_LEVEL level;
    DWORD dwPid = GetCurrentProcessId();
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot != INVALID_HANDLE_VALUE)
    {
        THREADENTRY32 entry;
        // Thread32First fails unless dwSize is set before the first call.
        entry.dwSize = sizeof(entry);
        for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore; bMore = Thread32Next(hSnapshot, &entry))
        {
            if (entry.th32OwnerProcessID == dwPid)
                ++level.nThreads;
        }
        CloseHandle(hSnapshot);
    }
    DWORD dwHandles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &dwHandles))
        level.nDescriptors = static_cast<long>(dwHandles);
    return level;
}
