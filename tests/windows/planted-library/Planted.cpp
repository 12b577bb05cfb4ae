// A library planted beside a program under the names the programs load: when any
// process loads it, it leaves a mark beside itself ("<its file>.loaded"), so a test
// sees that it was loaded, and by whom it was not.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t szPath[MAX_PATH] = {};
    if (GetModuleFileNameW(hInstance, szPath, MAX_PATH) == 0)
        return TRUE;
    std::wstring strMark = std::wstring(szPath) + L".loaded";
    HANDLE hMark = CreateFileW(strMark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hMark != INVALID_HANDLE_VALUE)
        CloseHandle(hMark);
    return TRUE;
}
