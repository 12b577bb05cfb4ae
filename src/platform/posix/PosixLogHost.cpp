/*
 * Serves the run log on Linux with POSIX calls: the logs folder comes from the constructor,
 * XDG_STATE_HOME or HOME and is made when missing; files are listed, deleted, created with open
 * flags and written in a loop that outlasts partial writes. Failing system calls leave errno as
 * the last error through SetLastErrorCode. DescribeSystem builds the header facts from uname, the
 * pointer size and the effective user.
 */
#include "platform/posix/PosixLogHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/LastError.h"

namespace
{
// Makes every missing folder of a path ending in '/'.
bool MakeFolders(const std::string& strFolder)
{
    // Starting at 1 skips the root's '/'; each later '/' ends a prefix made in turn: "/h/u/logs/"
    // makes "/h", "/h/u", then "/h/u/logs".
    for (size_t nAt = 1; nAt < strFolder.size(); ++nAt)
    {
        if (strFolder[nAt] != '/')
            continue;
        std::string strPart = strFolder.substr(0, nAt);
        // EEXIST passes, so folders that already exist are kept; new ones get owner-only rights.
        if (mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST)
        {
            SetLastErrorCode(errno);
            return false;
        }
    }
    struct stat info;
    // An existing file in the folder's place gives EEXIST from mkdir, so only this check rejects
    // it.
    return stat(strFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}

CPosixLogHost::CPosixLogHost(const char* pszFolder) : m_strFolder(pszFolder != nullptr ? pszFolder : "")
{
}

bool CPosixLogHost::GetLogFolder(std::string* pstrFolder)
{
    std::string strFolder = m_strFolder;
    if (strFolder.empty())
    {
        const char* pszState = std::getenv("XDG_STATE_HOME");
        const char* pszHome = std::getenv("HOME");
        // Only absolute values are taken; a relative XDG_STATE_HOME falls back to HOME, and with
        // neither the call fails without a last error.
        if (pszState != nullptr && pszState[0] == '/')
            strFolder = std::string(pszState) + "/vuq/logs";
        else if (pszHome != nullptr && pszHome[0] == '/')
            strFolder = std::string(pszHome) + "/.local/state/vuq/logs";
        else
            return false;
    }
    // "/tmp/logs" becomes "/tmp/logs/"; the folder is never empty here.
    if (strFolder.back() != '/')
        strFolder += '/';
    if (!MakeFolders(strFolder))
        return false;
    *pstrFolder = strFolder;
    return true;
}

bool CPosixLogHost::ListFiles(const char* pszFolder, std::vector<std::string>* pNames)
{
    DIR* pDir = opendir(pszFolder);
    if (pDir == nullptr)
    {
        SetLastErrorCode(errno);
        return false;
    }
    // Cleared only once the folder opens, so a failure leaves the caller's list as it was.
    pNames->clear();
    while (const dirent* pEntry = readdir(pDir))
    {
        std::string strName = pEntry->d_name;
        if (strName != "." && strName != "..")
            pNames->push_back(strName);
    }
    closedir(pDir);
    return true;
}

bool CPosixLogHost::DeleteFile(const char* pszPath)
{
    if (unlink(pszPath) == 0)
        return true;
    SetLastErrorCode(errno);
    return false;
}

LOG_FILE CPosixLogHost::Create(const char* pszPath, bool bNew)
{
    // O_EXCL makes bNew fail on an existing file; O_TRUNC empties one otherwise. O_CLOEXEC keeps
    // the descriptor out of programs started with exec.
    int nFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (bNew ? O_EXCL : O_TRUNC);
    int fd = open(pszPath, nFlags, 0600);
    if (fd < 0)
    {
        SetLastErrorCode(errno);
        return INVALID_LOG_FILE;
    }
    return fd;
}

bool CPosixLogHost::Write(LOG_FILE hFile, const char* pBuf, size_t nLen)
{
    while (nLen > 0)
    {
        ssize_t nDone = write(static_cast<int>(hFile), pBuf, nLen);
        // A write cut short by a signal is tried again; a partial write moves the buffer on for
        // the rest.
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone <= 0)
        {
            SetLastErrorCode(errno);
            return false;
        }
        pBuf += nDone;
        nLen -= static_cast<size_t>(nDone);
    }
    return true;
}

void CPosixLogHost::Close(LOG_FILE hFile)
{
    // Closing INVALID_LOG_FILE is skipped, so Close may follow a failed Create.
    if (hFile != INVALID_LOG_FILE)
        close(static_cast<int>(hFile));
}

void CPosixLogHost::DescribeSystem(std::vector<LOG_FACT>* pFacts)
{
    struct utsname name;
    // The fact is left out when uname fails; its value is the system's name, release and machine,
    // joined by spaces.
    if (uname(&name) == 0)
        pFacts->push_back({"system", std::string(name.sysname) + " " + name.release + " " + name.machine});
    // 8-byte pointers give "64-bit".
    pFacts->push_back({"program build", std::to_string(8 * sizeof(void*)) + "-bit"});
    pFacts->push_back({"elevated", geteuid() == 0 ? "yes (root)" : "no"});
}
