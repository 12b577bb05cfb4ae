// What every benchmark program prints for tools/bench.sh, next to its own text:
//
//   FIGURE <name> <value> <unit> <goal-op> <goal>
//
// goal-op is one of >= <= > <, or "-" with goal "-" for a figure that has no goal.
// A program judges none of its goals itself: it returns 0 when it ran and its own
// checks held, and non-zero (after a line saying why) when a setup step failed or a
// result was wrong. With --quick it runs few rounds over small sizes, for CI.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

inline void PrintFigure(const char* pszName, double dValue, const char* pszUnit, const char* pszOp, double dGoal)
{
    std::printf("FIGURE %s %.4g %s %s %.4g\n", pszName, dValue, pszUnit, pszOp, dGoal);
    std::fflush(stdout);
}

inline void PrintFigure(const char* pszName, double dValue, const char* pszUnit)
{
    std::printf("FIGURE %s %.4g %s - -\n", pszName, dValue, pszUnit);
    std::fflush(stdout);
}

// True when the first argument is --quick.
inline bool IsQuickRun(int argc, char** argv)
{
    return argc > 1 && std::strcmp(argv[1], "--quick") == 0;
}

// Prints why the benchmark cannot go on, to stdout and stderr, and gives its exit code.
__attribute__((format(printf, 2, 3))) inline int BenchFailed(const char* pszBench, const char* pszFormat, ...)
{
    char szWhy[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szWhy, sizeof(szWhy), pszFormat, args);
    va_end(args);
    std::printf("FAILED %s: %s\n", pszBench, szWhy);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", pszBench, szWhy);
    return 1;
}
