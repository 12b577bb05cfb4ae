#include "platform/win32/Win32Processes.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/Win32HostApi.h"
#include "platform/win32/Win32Libraries.h"

namespace
{
// Terminate and wait for the end, with the right to read the image name: the limited
// query right where the system has it (Windows Vista and later), else the full one
// (Windows XP refuses the limited right as unknown).
constexpr ULONG PROCESS_RIGHTS_COMMON = PROCESS_TERMINATE | SYNCHRONIZE;
// Longest full image name the system gives (characters, terminator included).
constexpr ULONG MAX_IMAGE_NAME = 32768;

HANDLE HandleOf(PROCESS_HANDLE hProcess)
{
    return reinterpret_cast<HANDLE>(hProcess);
}

typedef BOOL(WINAPI* QUERY_FULL_NAME_FN)(HANDLE, WIN_DWORD, LPSTR, WIN_DWORD*);

// QueryFullProcessImageNameA where the system has it (Windows Vista and later).
QUERY_FULL_NAME_FN QueryFullNameFunction()
{
    static const QUERY_FULL_NAME_FN s_pfnQuery = []() -> QUERY_FULL_NAME_FN {
        HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
        if (hKernel == nullptr)
            return nullptr;
        return reinterpret_cast<QUERY_FULL_NAME_FN>(
            reinterpret_cast<void*>(GetProcAddress(hKernel, "QueryFullProcessImageNameA")));
    }();
    return s_pfnQuery;
}

typedef WIN_DWORD(WINAPI* GET_IMAGE_FILE_NAME_FN)(HANDLE, LPSTR, WIN_DWORD);

// GetProcessImageFileNameA of "psapi.dll" from the system folder, for Windows XP,
// which has no QueryFullProcessImageNameA. Loaded by full path, not imported: XP
// does not count psapi among the libraries it always takes from its own folder.
GET_IMAGE_FILE_NAME_FN ImageFileNameFunction()
{
    static const GET_IMAGE_FILE_NAME_FN s_pfnName = []() -> GET_IMAGE_FILE_NAME_FN {
        HMODULE hPsapi = LoadSystemLibrary("psapi.dll");
        if (hPsapi == nullptr)
            return nullptr;
        return reinterpret_cast<GET_IMAGE_FILE_NAME_FN>(
            reinterpret_cast<void*>(GetProcAddress(hPsapi, "GetProcessImageFileNameA")));
    }();
    return s_pfnName;
}

// The image's path: by QueryFullProcessImageNameA, else (Windows XP) by
// GetProcessImageFileNameA, which gives it in the kernel's device form
// ("\Device\HarddiskVolume1\..."); the last part is the same in both.
bool ImagePath(HANDLE hProcess, std::string* pstrPath)
{
    std::string strPath(MAX_IMAGE_NAME, '\0');
    QUERY_FULL_NAME_FN pfnQuery = QueryFullNameFunction();
    if (pfnQuery != nullptr)
    {
        WIN_DWORD dwSize = MAX_IMAGE_NAME;
        if (!pfnQuery(hProcess, 0, strPath.data(), &dwSize))
            return false;
        strPath.resize(dwSize);
    }
    else
    {
        GET_IMAGE_FILE_NAME_FN pfnName = ImageFileNameFunction();
        if (pfnName == nullptr)
            return false;
        WIN_DWORD dwLen = pfnName(hProcess, strPath.data(), MAX_IMAGE_NAME);
        if (dwLen == 0)
            return false;
        strPath.resize(dwLen);
    }
    *pstrPath = std::move(strPath);
    return true;
}
}

bool CWin32Processes::StartProcess(const char* pszCommandLine)
{
    if (pszCommandLine == nullptr)
        return FailWithError(ERROR_INVALID_PARAMETER);
    // CreateProcessA may write into the command line; it gets its own copy.
    std::vector<char> commandLine(pszCommandLine, pszCommandLine + std::strlen(pszCommandLine) + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return FailWithSystemError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool CWin32Processes::EnumProcesses(DWORD* pdwPids, DWORD dwMax, DWORD* pdwCount)
{
    *pdwCount = 0;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return FailWithSystemError();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    BOOL bEntry = Process32FirstW(hSnapshot, &entry);
    ULONG ulError = bEntry ? ERROR_SUCCESS : GetLastError();
    while (bEntry && *pdwCount < dwMax)
    {
        pdwPids[(*pdwCount)++] = entry.th32ProcessID;
        bEntry = Process32NextW(hSnapshot, &entry);
    }
    CloseHandle(hSnapshot);
    // An empty snapshot ends at once with "no more files"; anything else is a failure.
    if (ulError != ERROR_SUCCESS && ulError != ERROR_NO_MORE_FILES)
        return FailWithError(ulError);
    return true;
}

PROCESS_HANDLE CWin32Processes::OpenProcess(DWORD dwPid)
{
    ULONG ulQuery = QueryFullNameFunction() != nullptr ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION;
    HANDLE hProcess = ::OpenProcess(PROCESS_RIGHTS_COMMON | ulQuery, FALSE, dwPid);
    if (hProcess == nullptr)
    {
        FailWithSystemError();
        return 0;
    }
    return reinterpret_cast<PROCESS_HANDLE>(hProcess);
}

bool CWin32Processes::GetProcessBaseName(PROCESS_HANDLE hProcess, char* pszBuf, DWORD dwLen)
{
    std::string strPath;
    if (!ImagePath(HandleOf(hProcess), &strPath))
        return FailWithSystemError();
    size_t nSlash = strPath.find_last_of("\\/");
    std::string strBase = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (pszBuf == nullptr || strBase.size() + 1 > dwLen)
        return FailWithError(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pszBuf, strBase.c_str(), strBase.size() + 1);
    return true;
}

bool CWin32Processes::GetProcessExitCode(PROCESS_HANDLE hProcess, DWORD* pdwExitCode)
{
    ULONG ulExitCode = 0;
    if (!GetExitCodeProcess(HandleOf(hProcess), &ulExitCode))
        return FailWithSystemError();
    *pdwExitCode = ulExitCode;
    return true;
}

bool CWin32Processes::TerminateProcess(PROCESS_HANDLE hProcess, DWORD dwExitCode)
{
    // Not every system refuses to terminate a process that has exited (Wine
    // reports success): the handle is asked first.
    ULONG ulWait = WaitForSingleObject(HandleOf(hProcess), 0);
    if (ulWait == WAIT_OBJECT_0)
        return FailWithError(ERROR_ACCESS_DENIED);
    if (ulWait == WAIT_FAILED)
        return FailWithSystemError();
    if (!::TerminateProcess(HandleOf(hProcess), dwExitCode))
        return FailWithSystemError();
    return true;
}

void CWin32Processes::CloseProcess(PROCESS_HANDLE hProcess)
{
    if (hProcess != 0)
        CloseHandle(HandleOf(hProcess));
}
