#include "platform/win32/Win32LogHost.h"

#include "platform/win32/Win32HostApi.h"
#include "platform/win32/Win32Text.h"

// Declared here from the documentation: the lean system headers leave out the
// shell's. SHGetFolderPathW is in shell32.dll from Windows 2000 on.
extern "C" __declspec(dllimport) HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken,
                                                                 WIN_DWORD dwFlags, LPWSTR pszPath);

namespace
{
constexpr int CSIDL_LOCAL_APPDATA_ID = 0x001C;
constexpr int CSIDL_FLAG_CREATE_BIT = 0x8000;
constexpr char LOGS_SUBFOLDER[] = "VUQ\\logs\\";
// TOKEN_INFORMATION_CLASS TokenElevation (Windows Vista on; XP refuses it).
constexpr int TOKEN_ELEVATION_CLASS = 20;

typedef LONG(WINAPI* RTL_GET_VERSION)(RTL_OSVERSIONINFOW*);

// Makes every missing folder of a path that ends in a separator.
bool MakeFolders(const std::string& strFolder)
{
    // Each separator ends one level: in "C:\VUQ\logs\" the backslash at index 2 (the drive root)
    // is skipped, then "C:\VUQ" and "C:\VUQ\logs" are created in that order, parents first.
    for (size_t nAt = 0; nAt < strFolder.size(); ++nAt)
    {
        if (strFolder[nAt] != '\\' && strFolder[nAt] != '/')
            continue;
        // "C:\" and "\\server\share\" are not made.
        if (nAt < 3 || (strFolder.compare(0, 2, "\\\\") == 0 && strFolder.find_first_of("\\/", 2) >= nAt))
            continue;
        std::wstring strPart = Utf8ToWide(strFolder.substr(0, nAt).c_str());
        // A level that already exists is not an error, so repeated calls succeed.
        if (!CreateDirectoryW(strPart.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return FailWithSystemError();
    }
    // CreateDirectory also reports "already exists" when a file has that name, so the whole path
    // is checked to be a folder.
    WIN_DWORD dwAttributes = GetFileAttributesW(Utf8ToWide(strFolder.c_str()).c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return FailWithError(ERROR_PATH_NOT_FOUND);
    return true;
}

std::string WindowsVersionText()
{
    HMODULE hNtDll = GetModuleHandleA("ntdll.dll");
    FARPROC pfnProc = hNtDll != nullptr ? GetProcAddress(hNtDll, "RtlGetVersion") : nullptr;
    if (pfnProc == nullptr)
        return "unknown";
    // RtlGetVersion reports the running system's numbers rather than the ones GetVersionEx may
    // give a program for compatibility; it returns 0 on success.
    RTL_GET_VERSION pfnGetVersion = reinterpret_cast<RTL_GET_VERSION>(reinterpret_cast<void (*)()>(pfnProc));
    RTL_OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (pfnGetVersion(&info) != 0)
        return "unknown";
    // For example "Windows 6.1 build 7601 Service Pack 1"; the service pack text is added only
    // when the system gives one.
    std::string strText = "Windows " + std::to_string(info.dwMajorVersion) + "." +
                          std::to_string(info.dwMinorVersion) + " build " + std::to_string(info.dwBuildNumber);
    std::string strServicePack = WideToUtf8(info.szCSDVersion);
    if (!strServicePack.empty())
        strText += " " + strServicePack;
    return strText;
}

// "yes", "no", or on a Windows without elevation whether the user is an administrator.
std::string ElevationText()
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return "unknown";
    WIN_DWORD dwElevated = 0;
    WIN_DWORD dwLen = 0;
    // The elevation answer is a single DWORD. A system without TokenElevation fails this call,
    // which leads to the administrator check below.
    bool bKnown = GetTokenInformation(hToken, static_cast<TOKEN_INFORMATION_CLASS>(TOKEN_ELEVATION_CLASS),
                                      &dwElevated, sizeof(dwElevated), &dwLen) != FALSE;
    CloseHandle(hToken);
    if (bKnown)
        return dwElevated != 0 ? "yes" : "no";
    // Builds the SID of the built-in Administrators group. CheckTokenMembership with no token
    // checks the calling thread's token, or else the process's.
    SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
    PSID pAdmins = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &pAdmins))
        return "unknown";
    BOOL bMember = FALSE;
    bool bChecked = CheckTokenMembership(nullptr, pAdmins, &bMember) != FALSE;
    FreeSid(pAdmins);
    if (!bChecked)
        return "unknown";
    return std::string("no elevation on this Windows; administrator: ") + (bMember ? "yes" : "no");
}
}

// A null folder is kept as empty, which GetLogFolder takes to mean the user's folder.
CWin32LogHost::CWin32LogHost(const char* pszFolder) : m_strFolder(pszFolder != nullptr ? pszFolder : "")
{
}

bool CWin32LogHost::GetLogFolder(std::string* pstrFolder)
{
    std::string strFolder = m_strFolder;
    if (strFolder.empty())
    {
        wchar_t szPath[MAX_PATH] = {};
        HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA_ID | CSIDL_FLAG_CREATE_BIT, nullptr, 0, szPath);
        if (FAILED(hr) || szPath[0] == L'\0')
            return FailWithError(ERROR_PATH_NOT_FOUND);
        strFolder = WideToUtf8(szPath);
        if (strFolder.back() != '\\')
            strFolder += '\\';
        strFolder += LOGS_SUBFOLDER;
    }
    // A given folder may arrive without a final separator. MakeFolders only makes levels that end
    // in one, so without it the last level would be left out.
    if (strFolder.back() != '\\' && strFolder.back() != '/')
        strFolder += '\\';
    if (!MakeFolders(strFolder))
        return false;
    *pstrFolder = strFolder;
    return true;
}

bool CWin32LogHost::ListFiles(const char* pszFolder, std::vector<std::string>* pNames)
{
    // "C:\logs" becomes "C:\logs\*"; an empty folder gives "*", which searches the current
    // directory.
    std::string strPattern = pszFolder;
    if (!strPattern.empty() && strPattern.back() != '\\' && strPattern.back() != '/')
        strPattern += '\\';
    strPattern += "*";
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(Utf8ToWide(strPattern.c_str()).c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return FailWithSystemError();
    // The list is cleared only once the search has opened, so a failure leaves the caller's list
    // as it was.
    pNames->clear();
    do
    {
        // Folders are left out, "." and ".." among them; only files are listed.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            pNames->push_back(WideToUtf8(found.cFileName));
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return true;
}

bool CWin32LogHost::DeleteFile(const char* pszPath)
{
    if (DeleteFileW(Utf8ToWide(pszPath).c_str()))
        return true;
    return FailWithSystemError();
}

LOG_FILE CWin32LogHost::Create(const char* pszPath, bool bNew)
{
    // Shared for reading, so the user can open the log while the program writes it.
    HANDLE hFile = CreateFileW(Utf8ToWide(pszPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               bNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // With bNew, CREATE_NEW fails when the file exists; otherwise CREATE_ALWAYS creates the file
    // or empties an existing one.
    if (hFile == INVALID_HANDLE_VALUE)
    {
        FailWithSystemError();
        return INVALID_LOG_FILE;
    }
    return reinterpret_cast<LOG_FILE>(hFile);
}

bool CWin32LogHost::Write(LOG_FILE hFile, const char* pBuf, size_t nLen)
{
    HANDLE hHandle = reinterpret_cast<HANDLE>(hFile);
    while (nLen > 0)
    {
        WIN_DWORD dwWritten = 0;
        // Sending at most 0x100000 bytes (1 MiB) per call keeps the count within a DWORD even for
        // lengths above 4 GiB. A 2.5 MiB write goes out as 1 MiB, 1 MiB and 0.5 MiB, or in more
        // pieces when a call writes less.
        WIN_DWORD dwChunk = nLen > 0x100000 ? 0x100000 : static_cast<WIN_DWORD>(nLen);
        // A call that writes nothing counts as a failure, so the loop cannot run forever.
        if (!WriteFile(hHandle, pBuf, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
            return FailWithSystemError();
        pBuf += dwWritten;
        nLen -= dwWritten;
    }
    return true;
}

void CWin32LogHost::Close(LOG_FILE hFile)
{
    if (hFile != INVALID_LOG_FILE)
        CloseHandle(reinterpret_cast<HANDLE>(hFile));
}

void CWin32LogHost::DescribeSystem(std::vector<LOG_FACT>* pFacts)
{
    SYSTEM_INFO info = {};
    // GetNativeSystemInfo gives the machine's architecture even to a 32-bit program under WOW64,
    // so the system's bitness comes out right for both builds.
    GetNativeSystemInfo(&info);
    bool b64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
               info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
               info.wProcessorArchitecture == 12;   // ARM64
    pFacts->push_back({"system", WindowsVersionText() + (b64 ? ", 64-bit" : ", 32-bit")});
    // The pointer size gives the program's own bitness: 4 bytes becomes "32-bit".
    pFacts->push_back({"program build", std::to_string(8 * sizeof(void*)) + "-bit"});
    pFacts->push_back({"elevated", ElevationText()});
}
