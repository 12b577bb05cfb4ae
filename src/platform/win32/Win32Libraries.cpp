/*
 * Loads libraries only by full path: the system folder is read from Windows, a folder is cut from
 * a full path (quoted or not), and LoadLibraryFrom joins folder and name before LoadLibraryExW.
 * RemoveCurrentDirectoryFromLibrarySearch takes the current directory out of the standard DLL
 * search. Paths are UTF-8 outside and wide inside.
 */
#include "platform/win32/Win32Libraries.h"

#include <cstring>
#include <vector>

#include "platform/win32/Win32Text.h"

namespace
{
// A full path: "X:\" or "\\server\share".
bool IsFullPath(const std::string& strPath)
{
    // A drive with a separator, "C:\" or "C:/"; "C:x" is relative to the drive's current folder
    // and is refused.
    if (strPath.size() >= 3 && ((strPath[0] >= 'A' && strPath[0] <= 'Z') || (strPath[0] >= 'a' && strPath[0] <= 'z')) &&
        strPath[1] == ':' && (strPath[2] == '\\' || strPath[2] == '/'))
        return true;
    // Two separators then a name, so "\\\x" is refused.
    return strPath.size() >= 3 && (strPath[0] == '\\' || strPath[0] == '/') && (strPath[1] == '\\' || strPath[1] == '/') &&
           strPath[2] != '\\' && strPath[2] != '/';
}
}

std::string GetSystemFolder()
{
    std::vector<wchar_t> folder(MAX_PATH + 1);
    UINT nLen = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    // Too small a buffer makes GetSystemDirectoryW return the size it needs, so the call is
    // repeated once with that size.
    if (nLen >= folder.size())
    {
        folder.resize(nLen + 1);
        nLen = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (nLen == 0 || nLen >= folder.size())
        return std::string();
    return WideToUtf8(folder.data());
}

std::string FolderOfFullPath(const char* pszPath)
{
    if (pszPath == nullptr)
        return std::string();
    std::string strPath = pszPath;
    // "\"C:\a\b.exe\"" is unquoted and gives "C:\a".
    if (strPath.size() >= 2 && strPath.front() == '"' && strPath.back() == '"')
        strPath = strPath.substr(1, strPath.size() - 2);
    size_t nSlash = strPath.find_last_of("\\/");
    if (nSlash == std::string::npos || !IsFullPath(strPath))
        return std::string();
    // "C:\manager.exe" keeps its backslash: "C:" alone is the drive's current folder.
    std::string strFolder = strPath.substr(0, nSlash == 2 ? 3 : nSlash);
    return IsFullPath(strFolder) ? strFolder : std::string();
}

HMODULE LoadLibraryFrom(const char* pszFolder, const char* pszName)
{
    std::string strFolder = pszFolder != nullptr ? pszFolder : "";
    // A relative folder or an empty name loads nothing, so no search path is ever consulted.
    if (!IsFullPath(strFolder) || pszName == nullptr || pszName[0] == '\0')
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // "C:\Tools" and "x.dll" give "C:\Tools\x.dll".
    if (strFolder.back() != '\\' && strFolder.back() != '/')
        strFolder += '\\';
    std::wstring strPath = Utf8ToWide((strFolder + pszName).c_str());
    return LoadLibraryExW(strPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const char* pszName)
{
    // An unreadable system folder comes back empty, which LoadLibraryFrom refuses with
    // ERROR_MOD_NOT_FOUND.
    return LoadLibraryFrom(GetSystemFolder().c_str(), pszName);
}

bool RemoveCurrentDirectoryFromLibrarySearch()
{
    // An empty string takes the current directory out of the DLL search order.
    return SetDllDirectoryW(L"") != FALSE;
}
