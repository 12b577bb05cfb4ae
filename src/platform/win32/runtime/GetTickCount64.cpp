// GetTickCount64 for the toolchain's own runtime, so that no program imports it.
//
// The static winpthread library (behind std::thread, std::mutex and
// std::condition_variable) calls GetTickCount64 for its timed waits, through the
// import pointer "__imp_GetTickCount64". Windows XP has no such function, and a
// program that imports it does not load there at all. This object defines the
// function and its import pointer; it is linked into every Windows program and
// library ahead of the libraries (cmake/WindowsTarget.cmake), so the linker takes
// these definitions and never the system's import. The import check
// (tests/windows/CheckImports.cmake) fails if GetTickCount64 is imported again.
//
// The system's own function is used where it exists (Windows Vista and later),
// found by name at the first call. Elsewhere the 32-bit millisecond count of
// GetTickCount is widened: the last count given is kept, and a count below it by more
// than half the range means the 32-bit count wrapped (every 49.7 days). A count
// slightly below the last one is another thread's older reading, and the last one is
// given again, so the result never goes back. The runtime calls it whenever a timed
// wait starts or wakes, far more often than once in 24 days.
#include "platform/win32/Win32SystemHeaders.h"

#include <atomic>
#include <cstdint>

namespace
{
typedef ULONGLONG(WINAPI* TICK_COUNT_64_FN)();

// The system's GetTickCount64: not yet looked for, absent, or its address.
std::atomic<uintptr_t> s_uSystemFunction{0};
constexpr uintptr_t SYSTEM_FUNCTION_ABSENT = 1;

// The last widened count given (the fallback's state).
std::atomic<uint64_t> s_ullLastCount{0};

uintptr_t FindSystemFunction()
{
    uintptr_t uFound = s_uSystemFunction.load(std::memory_order_acquire);
    if (uFound != 0)
        return uFound;
    HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC pfnFound = hKernel != nullptr ? GetProcAddress(hKernel, "GetTickCount64") : nullptr;
    uFound = pfnFound != nullptr ? reinterpret_cast<uintptr_t>(pfnFound) : SYSTEM_FUNCTION_ABSENT;
    s_uSystemFunction.store(uFound, std::memory_order_release);
    return uFound;
}

uint64_t WidenedTickCount()
{
    uint32_t uNow = GetTickCount();
    uint64_t ullLast = s_ullLastCount.load(std::memory_order_acquire);
    for (;;)
    {
        uint32_t uLastLow = static_cast<uint32_t>(ullLast);
        uint64_t ullHigh = ullLast >> 32;
        if (uNow < uLastLow)
        {
            if (uLastLow - uNow < 0x80000000U)
                return ullLast;   // an older reading than the last one given
            ++ullHigh;            // the 32-bit count wrapped
        }
        uint64_t ullNow = (ullHigh << 32) | uNow;
        if (ullNow == ullLast ||
            s_ullLastCount.compare_exchange_weak(ullLast, ullNow, std::memory_order_acq_rel, std::memory_order_acquire))
            return ullNow;
    }
}
}

extern "C" ULONGLONG WINAPI GetTickCount64()
{
    uintptr_t uSystem = FindSystemFunction();
    if (uSystem != SYSTEM_FUNCTION_ABSENT)
        return reinterpret_cast<TICK_COUNT_64_FN>(uSystem)();
    return WidenedTickCount();
}

// The import pointer, under the name the system's import library gives it (on
// 32-bit x86 the C name carries a leading underscore and the stack size of the
// arguments).
#if defined(__i386__)
#define VUQ_IMPORT_POINTER_NAME "__imp__GetTickCount64@0"
#else
#define VUQ_IMPORT_POINTER_NAME "__imp_GetTickCount64"
#endif
extern "C" TICK_COUNT_64_FN const g_pfnImportedGetTickCount64 __asm__(VUQ_IMPORT_POINTER_NAME);
extern "C" TICK_COUNT_64_FN const g_pfnImportedGetTickCount64 = GetTickCount64;
