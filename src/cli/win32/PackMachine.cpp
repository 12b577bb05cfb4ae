// vuqctl pack on Windows: makensis is the one in PATH, else the one of the NSIS
// installation the registry names, else NSIS in the program files folders; it runs
// in its own process, started without a command interpreter. Paths are UTF-8 here
// and wide at the system's calls.
#include "cli/PackMachine.h"

#include "platform/win32/Win32SystemHeaders.h"
#include "platform/win32/Win32Text.h"

namespace
{
// Appended to every candidate folder by FindMakensis.
constexpr char MAKENSIS_NAME[] = "makensis.exe";

// Any existing non-folder counts; nothing here checks that the file can be run.
bool IsFile(const std::string& strPath)
{
    WIN_DWORD dwAttributes = GetFileAttributesW(Utf8ToWide(strPath.c_str()).c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Environment(const wchar_t* pszName)
{
    // 32767 wide characters is the largest value Windows allows for a variable.
    // GetEnvironmentVariableW returns 0 for a missing or empty variable and the needed size when
    // the buffer is short; both give an empty string.
    std::wstring strValue(32767, L'\0');
    WIN_DWORD dwLen = GetEnvironmentVariableW(pszName, strValue.data(), static_cast<WIN_DWORD>(strValue.size()));
    if (dwLen == 0 || dwLen >= strValue.size())
        return std::string();
    strValue.resize(dwLen);
    return WideToUtf8(strValue.c_str());
}

// A path as a folder to append a name to.
std::string InFolder(std::string strFolder, const char* pszName)
{
    // A separator is added only when none ends the folder: "C:\NSIS" gives "C:\NSIS\makensis.exe",
    // "C:\NSIS\" keeps its own, and an empty folder gives the bare name.
    if (!strFolder.empty() && strFolder.back() != '\\' && strFolder.back() != '/')
        strFolder += '\\';
    return strFolder + pszName;
}

// The NSIS installer writes its folder as the default value of HKLM\SOFTWARE\NSIS,
// in the 32-bit view on 64-bit Windows.
std::string RegisteredNsisFolder(REGSAM samView)
{
    // samView picks the 32-bit or 64-bit registry view; a missing key gives an empty folder.
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NSIS", 0, KEY_READ | samView, &hKey) != ERROR_SUCCESS)
        return std::string();
    wchar_t szValue[MAX_PATH + 1] = {};
    WIN_DWORD dwType = 0;
    // The size allows MAX_PATH characters, one fewer than the buffer holds, so the zeroed last
    // element keeps the text terminated even if the stored value has no NUL.
    WIN_DWORD dwSize = MAX_PATH * sizeof(wchar_t);
    WIN_LONG lResult = RegQueryValueExW(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &dwSize);
    RegCloseKey(hKey);
    // Only a plain REG_SZ string is accepted; any other type or a read failure gives an empty
    // folder.
    if (lResult != ERROR_SUCCESS || dwType != REG_SZ)
        return std::string();
    return WideToUtf8(szValue);
}

// One argument as the C runtime's command-line parser reads it back.
std::string QuotedArgument(const std::string& strArg)
{
    if (!strArg.empty() && strArg.find_first_of(" \t\"") == std::string::npos)
        return strArg;
    std::string strOut = "\"";
    size_t nBackslashes = 0;
    for (char ch : strArg)
    {
        if (ch == '\\')
        {
            ++nBackslashes;
            continue;
        }
        strOut.append(ch == '"' ? 2 * nBackslashes + 1 : nBackslashes, '\\');
        nBackslashes = 0;
        strOut += ch;
    }
    strOut.append(2 * nBackslashes, '\\');
    return strOut + "\"";
}
}

std::string ProgramFolder()
{
    wchar_t szPath[MAX_PATH + 1] = {};
    // A length of MAX_PATH or more means the path may have been cut short, so an empty folder is
    // returned instead.
    WIN_DWORD dwLen = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    if (dwLen == 0 || dwLen >= MAX_PATH)
        return std::string();
    std::string strPath = WideToUtf8(szPath);
    size_t nSlash = strPath.find_last_of("\\/");
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash);
}

std::vector<std::string> BuildTreeWizardFolders()
{
    return {VUQ_BUILD_WIZARD_FOLDER};
}

// Candidates are collected in order: PATH entries, the registry's 32-bit view then its 64-bit
// view, then the NSIS folder under ProgramFiles(x86) and ProgramFiles, e.g. C:\Program Files
// (x86)\NSIS\makensis.exe. The first that exists as a file wins; a repeated folder is only checked
// twice.
bool FindMakensis(std::string* pstrPath)
{
    std::vector<std::string> candidates;
    // PATH's folders, never the current directory.
    std::string strPath = Environment(L"PATH");
    size_t nAt = 0;
    while (nAt <= strPath.size())
    {
        size_t nEnd = strPath.find(';', nAt);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        std::string strFolder = strPath.substr(nAt, nEnd - nAt);
        // An entry wrapped in double quotes, as "C:\My Tools", loses its quotes before the name is
        // appended.
        if (strFolder.size() >= 2 && strFolder.front() == '"' && strFolder.back() == '"')
            strFolder = strFolder.substr(1, strFolder.size() - 2);
        // Empty entries and "." would name the current directory, so they are skipped.
        if (!strFolder.empty() && strFolder != ".")
            candidates.push_back(InFolder(strFolder, MAKENSIS_NAME));
        nAt = nEnd + 1;
    }
    for (REGSAM samView : {static_cast<REGSAM>(KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY)})
    {
        std::string strFolder = RegisteredNsisFolder(samView);
        if (!strFolder.empty())
            candidates.push_back(InFolder(strFolder, MAKENSIS_NAME));
    }
    for (const wchar_t* pszVariable : {L"ProgramFiles(x86)", L"ProgramFiles"})
    {
        std::string strFolder = Environment(pszVariable);
        if (!strFolder.empty())
            candidates.push_back(InFolder(InFolder(strFolder, "NSIS"), MAKENSIS_NAME));
    }
    for (const std::string& strCandidate : candidates)
    {
        if (IsFile(strCandidate))
        {
            *pstrPath = strCandidate;
            return true;
        }
    }
    return false;
}

bool RunProgram(const std::string& strProgram, const std::vector<std::string>& args, const std::string& strFolder,
                int* pnExit, std::string* pstrReason)
{
    // The command line starts with the program itself, quoted like the arguments, so the child
    // reads it back as argv[0].
    std::string strCommand = QuotedArgument(strProgram);
    for (const std::string& strArg : args)
        strCommand += " " + QuotedArgument(strArg);
    std::wstring strWideCommand = Utf8ToWide(strCommand.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // With STARTF_USESTDHANDLES and inherited handles, the child keeps this process's standard
    // input, and both its output and its error go to this process's standard error.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Naming the application path stops any search; the command-line buffer must be writable,
    // which is why the wide string's data is passed.
    if (!CreateProcessW(Utf8ToWide(strProgram.c_str()).c_str(), strWideCommand.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, Utf8ToWide(strFolder.c_str()).c_str(), &startup, &process))
    {
        char szReason[256];
        FormatWin32ErrorText(GetLastError(), szReason, sizeof(szReason));
        *pstrReason = szReason;
        return false;
    }
    // The thread handle is not needed and is closed at once; the wait has no time limit.
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    WIN_DWORD dwExit = 0;
    // When the exit code cannot be read, -1 is reported, yet the call still returns true because
    // the program ran.
    bool bGot = GetExitCodeProcess(process.hProcess, &dwExit) != FALSE;
    CloseHandle(process.hProcess);
    *pnExit = bGot ? static_cast<int>(dwExit) : -1;
    return true;
}
