// How long a wizard's windows take to answer another program, over a whole run.
//
//   bench_window_answers NAME "WIZARD COMMAND LINE" "DRIVER COMMAND LINE"
//
// Starts the wizard and the driver that walks it to its last page, and while the
// wizard runs sends every visible top-level window of its process an empty message
// (WM_NULL) every 20 ms, as the shell does to tell a window that stopped answering.
// Prints the worst time one such message took to be answered, and the longest time
// the process showed no window at all (from its first window to its exit). Both
// programs must end with 0; a window that stays without an answer for 30 s ends the
// measurement as failed.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFigure.h"

namespace
{
constexpr DWORD POLL_MS = 20;
constexpr DWORD ANSWER_LIMIT_MS = 30000;
constexpr DWORD RUN_LIMIT_MS = 600000;

struct WINDOW_LIST
{
    DWORD dwProcessId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam)
{
    WINDOW_LIST* pList = reinterpret_cast<WINDOW_LIST*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwnd, &dwProcessId);
    if (dwProcessId == pList->dwProcessId && IsWindowVisible(hwnd))
        pList->windows.push_back(hwnd);
    return TRUE;
}

std::vector<HWND> VisibleWindowsOf(DWORD dwProcessId)
{
    WINDOW_LIST list{dwProcessId, {}};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

bool StartProgram(const std::string& strCommandLine, PROCESS_INFORMATION* pInfo)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    std::vector<char> commandLine(strCommandLine.begin(), strCommandLine.end());
    commandLine.push_back('\0');
    return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          pInfo) != FALSE;
}

double MillisecondsSince(std::chrono::steady_clock::time_point tpStart)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tpStart).count();
}

DWORD ExitCodeOf(HANDLE hProcess)
{
    DWORD dwCode = 1;
    GetExitCodeProcess(hProcess, &dwCode);
    return dwCode;
}
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return BenchFailed("window_answers", "usage: bench_window_answers NAME WIZARD-COMMAND DRIVER-COMMAND");
    const std::string strName = argv[1];

    PROCESS_INFORMATION wizard = {};
    if (!StartProgram(argv[2], &wizard))
        return BenchFailed(strName.c_str(), "the wizard did not start: %s", argv[2]);
    PROCESS_INFORMATION driver = {};
    if (!StartProgram(argv[3], &driver))
    {
        TerminateProcess(wizard.hProcess, 1);
        return BenchFailed(strName.c_str(), "the driver did not start: %s", argv[3]);
    }

    auto tpRunStart = std::chrono::steady_clock::now();
    double dWorstAnswerMs = 0;
    double dWorstAtMs = 0;
    char szWorstWindow[128] = "";
    double dLongestGapMs = 0;
    unsigned long ulMessages = 0;
    bool bWindowSeen = false;
    bool bHung = false;
    auto tpGapStart = tpRunStart;
    while (WaitForSingleObject(wizard.hProcess, POLL_MS) == WAIT_TIMEOUT)
    {
        if (MillisecondsSince(tpRunStart) > RUN_LIMIT_MS)
        {
            bHung = true;
            break;
        }
        std::vector<HWND> windows = VisibleWindowsOf(wizard.dwProcessId);
        if (windows.empty())
        {
            if (bWindowSeen)
                dLongestGapMs = std::max(dLongestGapMs, MillisecondsSince(tpGapStart));
            continue;
        }
        bWindowSeen = true;
        for (HWND hwnd : windows)
        {
            auto tpSent = std::chrono::steady_clock::now();
            DWORD_PTR dwResult = 0;
            LRESULT lAnswered =
                SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, ANSWER_LIMIT_MS, &dwResult);
            double dMs = MillisecondsSince(tpSent);
            // A window that went while the message waited is not a window that hung.
            if (lAnswered == 0 && IsWindow(hwnd))
                bHung = true;
            if (lAnswered != 0)
            {
                ++ulMessages;
                if (dMs > dWorstAnswerMs)
                {
                    dWorstAnswerMs = dMs;
                    dWorstAtMs = MillisecondsSince(tpRunStart);
                    // A window without a title (the progress window) is named by its class.
                    if (GetWindowTextA(hwnd, szWorstWindow, sizeof(szWorstWindow)) == 0)
                    {
                        char szClass[64] = "";
                        GetClassNameA(hwnd, szClass, sizeof(szClass));
                        std::snprintf(szWorstWindow, sizeof(szWorstWindow), "untitled, class %s", szClass);
                    }
                }
            }
        }
        tpGapStart = std::chrono::steady_clock::now();
        if (bHung)
            break;
    }

    if (bHung)
    {
        TerminateProcess(wizard.hProcess, 1);
        TerminateProcess(driver.hProcess, 1);
        return BenchFailed(strName.c_str(), "a window gave no answer for %lu ms, or the run took over %lu ms",
                           ANSWER_LIMIT_MS, RUN_LIMIT_MS);
    }
    WaitForSingleObject(driver.hProcess, ANSWER_LIMIT_MS);
    DWORD dwWizardCode = ExitCodeOf(wizard.hProcess);
    DWORD dwDriverCode = ExitCodeOf(driver.hProcess);
    if (dwWizardCode != 0 || dwDriverCode != 0)
        return BenchFailed(strName.c_str(), "the wizard ended with %lu and the driver with %lu", dwWizardCode,
                           dwDriverCode);

    std::printf("%s: %lu messages answered over %.1f s; the slowest answer came from \"%s\" %.1f s into the run\n",
                strName.c_str(), ulMessages, MillisecondsSince(tpRunStart) / 1000.0, szWorstWindow,
                dWorstAtMs / 1000.0);
    PrintFigure((strName + "_worst_answer").c_str(), dWorstAnswerMs, "ms", "<", 100);
    PrintFigure((strName + "_longest_without_window").c_str(), dLongestGapMs, "ms");
    return 0;
}
