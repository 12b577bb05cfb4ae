// The run log's machine on Linux: the logs folder is "$XDG_STATE_HOME/vuq/logs/"
// (else "~/.local/state/vuq/logs/"), or the folder given to the constructor; files
// are written with the system calls (write retried until all is out).
#pragma once

#include <string>

#include "platform/LogHost.h"

class CPosixLogHost : public ILogHost
{
public:
    // pszFolder: the logs folder to use instead of the user's (null: the user's).
    explicit CPosixLogHost(const char* pszFolder = nullptr);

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
