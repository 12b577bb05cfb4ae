/*
 * Simulates the host's environment variables, current directory, free space and a set of in-memory
 * files. Each read or change is taken under the shared host-state mutex, and each interface call
 * is recorded. DeleteFile looks first for an injected failure, then for an in-memory file, and
 * only then for a real file on disk.
 */
#include "sim/desk/SimEnvironment.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/LastError.h"
#include "common/Text.h"

namespace
{
bool IsAbsolute(const std::string& strPath)
{
    // A leading slash or backslash, or a colon as the second character, counts as absolute: "\a",
    // "C:\a" and also "C:a" are absolute, while "a.txt" is not.
    return (!strPath.empty() && (strPath[0] == '/' || strPath[0] == '\\')) ||
           (strPath.size() > 1 && strPath[1] == ':');
}
}

void CSimHostEnvironment::SetEnvironment(const char* pszName, const char* pszValue)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    if (pszValue == nullptr)
        m_Environment.erase(pszName);
    else
        m_Environment[pszName] = pszValue;
}

std::string CSimHostEnvironment::GetCurrentDirText()
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return m_strCurrentDir;
}

void CSimHostEnvironment::SetFreeSpaceBytes(QWORD qwBytes)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_qwFreeSpace = qwBytes;
}

void CSimHostEnvironment::AddFile(const char* pszPath)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_Files.insert(pszPath);
}

bool CSimHostEnvironment::HasFile(const char* pszPath)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    return m_Files.count(pszPath) != 0;
}

void CSimHostEnvironment::SetDeleteFailure(const char* pszPath, DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_DeleteFailures[pszPath] = dwError;
}

bool CSimHostEnvironment::GetEnvironment(const char* pszName, char* pszBuf, DWORD dwLen)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("GetEnvironment ") + pszName);
    auto it = m_Environment.find(pszName);
    if (it == m_Environment.end())
    {
        // A missing variable fails with no_such_file_or_directory rather than giving an empty
        // value.
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return false;
    }
    return CopyTextToBuffer(it->second.c_str(), pszBuf, dwLen);
}

bool CSimHostEnvironment::GetCurrentDir(char* pszBuf, DWORD dwLen)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("GetCurrentDir");
    return CopyTextToBuffer(m_strCurrentDir.c_str(), pszBuf, dwLen);
}

bool CSimHostEnvironment::SetCurrentDir(const char* pszPath)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("SetCurrentDir ") + pszPath);
    // Only an empty path is refused; any other text becomes the current directory without being
    // checked.
    if (pszPath[0] == '\0')
    {
        SetLastErrorCondition(std::errc::no_such_file_or_directory);
        return false;
    }
    m_strCurrentDir = pszPath;
    return true;
}

bool CSimHostEnvironment::GetFreeSpace(const char* pszPath, QWORD* pqwFreeBytes)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    // The path is recorded but otherwise ignored: every query gets the same configured amount and
    // succeeds.
    m_pState->Record(std::string("GetFreeSpace ") + pszPath);
    *pqwFreeBytes = m_qwFreeSpace;
    return true;
}

bool CSimHostEnvironment::DeleteFile(const char* pszPath)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("DeleteFile ") + pszPath);
    // Injected failures are matched on the path exactly as given, before any joining with the
    // current directory.
    auto itFailure = m_DeleteFailures.find(pszPath);
    if (itFailure != m_DeleteFailures.end())
    {
        SetLastErrorCode(itFailure->second);
        return false;
    }
    std::string strPath = pszPath;
    if (!IsAbsolute(strPath))
    {
        // The separator follows the current directory: with "C:\", which already ends in one,
        // "a.txt" becomes "C:\a.txt", and with "/tmp" it becomes "/tmp/a.txt".
        bool bBackslash = m_strCurrentDir.find('\\') != std::string::npos;
        char cSep = bBackslash ? '\\' : '/';
        bool bEndsInSep = m_strCurrentDir.empty() || m_strCurrentDir.back() == cSep;
        strPath = m_strCurrentDir + (bEndsInSep ? std::string() : std::string(1, cSep)) + strPath;
    }
    // An in-memory file matches by the joined path or, failing that, by the path as given.
    if (m_Files.erase(strPath) != 0 || m_Files.erase(pszPath) != 0)
        return true;

    std::error_code ec;
    if (std::filesystem::is_regular_file(strPath, ec) && std::filesystem::remove(strPath, ec))
        return true;
    // The code reported is the filesystem's error when one was raised, else ENOENT.
    SetLastErrorCode(ec ? static_cast<DWORD>(ec.value()) : ENOENT);
    return false;
}
