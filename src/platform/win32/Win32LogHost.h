// The run log's machine on Windows: the logs folder is "VUQ\logs\" in the user's
// local application data folder (SHGetFolderPath with CSIDL_LOCAL_APPDATA, which
// every Windows from XP on has), or the folder given to the constructor. Names go
// through the wide calls, converted from and to UTF-8 (a user name need not be
// ASCII). The header's facts: the Windows version and build from RtlGetVersion, the
// system's and the program's bitness, and whether the program runs elevated (on
// Windows XP, which has no elevation: whether it runs as an administrator).
#pragma once

#include <string>

#include "platform/LogHost.h"

class CWin32LogHost : public ILogHost
{
public:
    // pszFolder: the logs folder to use instead of the user's (null: the user's).
    explicit CWin32LogHost(const char* pszFolder = nullptr);

    bool GetLogFolder(std::string* pstrFolder) override;
    bool ListFiles(const char* pszFolder, std::vector<std::string>* pNames) override;
    bool DeleteFile(const char* pszPath) override;
    LOG_FILE Create(const char* pszPath, bool bNew) override;
    bool Write(LOG_FILE hFile, const char* pBuf, size_t nLen) override;
    void Close(LOG_FILE hFile) override;
    void DescribeSystem(std::vector<LOG_FACT>* pFacts) override;

private:
    std::string m_strFolder;
};
