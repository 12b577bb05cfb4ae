// CMemoryLogHost: the run log's machine in memory. Files are texts in a map by path;
// the logs folder is "logs/" (or none); any call can be made to fail.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/LogHost.h"

class CMemoryLogHost : public ILogHost
{
public:
    bool GetLogFolder(std::string* pstrFolder) override;
    bool ListFiles(const char* pszFolder, std::vector<std::string>* pNames) override;
    bool DeleteFile(const char* pszPath) override;
    LOG_FILE Create(const char* pszPath, bool bNew) override;
    bool Write(LOG_FILE hFile, const char* pBuf, size_t nLen) override;
    void Close(LOG_FILE hFile) override;
    void DescribeSystem(std::vector<LOG_FACT>* pFacts) override;

    // Settings.
    void SetNoFolder(bool bNoFolder) { m_bNoFolder = bNoFolder; }
    void SetCreateFails(bool bFails) { m_bCreateFails = bFails; }
    void SetWritesFail(bool bFail);
    // A held write waits until the writes are released (a file that fell behind).
    void SetWritesHeld(bool bHeld);
    // A file already in the folder (name within "logs/").
    void AddFile(const std::string& strName, const std::string& strText = "");

    // Observation.
    std::string Text(const std::string& strPath);
    std::vector<std::string> Names();   // in the logs folder, sorted
    int OpenCount();
    int WriteCalls();

private:
    std::mutex m_csFiles;
    std::map<std::string, std::string> m_Files;
    std::map<LOG_FILE, std::string> m_Open;
    LOG_FILE m_hNext = 1;
    bool m_bNoFolder = false;
    bool m_bCreateFails = false;
    bool m_bWritesFail = false;
    bool m_bWritesHeld = false;
    std::condition_variable m_WritesReleased;
    int m_nWriteCalls = 0;
};
