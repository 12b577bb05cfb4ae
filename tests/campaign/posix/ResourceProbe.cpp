#include "campaign/ResourceProbe.h"

#include <dirent.h>
#include <malloc.h>

namespace
{
// Entries of a /proc folder, "." and ".." left out.
long CountEntries(const char* pszFolder)
{
    DIR* pDir = opendir(pszFolder);
    if (pDir == nullptr)
        return -1;
    long nCount = 0;
    while (const dirent* pEntry = readdir(pDir))
    {
        if (pEntry->d_name[0] != '.')
            ++nCount;
    }
    closedir(pDir);
    return nCount;
}
}

RESOURCE_LEVEL MeasureResources()
{
    RESOURCE_LEVEL level;
    level.nThreads = CountEntries("/proc/self/task");
    // The folder's own descriptor is counted every time alike.
    level.nDescriptors = CountEntries("/proc/self/fd");
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    struct mallinfo2 info = mallinfo2();
    level.llHeapBytes = static_cast<long long>(info.uordblks + info.hblkhd);
    level.bHeapKnown = true;
#endif
    return level;
}
