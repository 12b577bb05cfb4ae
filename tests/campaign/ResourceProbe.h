// What a run could leave behind in the process: threads, open descriptors (handles
// on Windows) and heap in use.
#pragma once

struct RESOURCE_LEVEL
{
    long nThreads = 0;
    long nDescriptors = 0;
    long long llHeapBytes = 0;
    bool bHeapKnown = false;   // false where the heap in use cannot be read
};

RESOURCE_LEVEL MeasureResources();
