// What the run log needs of the machine: the folder the programs keep their logs in,
// the files in it, and the facts of the system that the log's header gives. Paths
// and names are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Types.h"

typedef intptr_t LOG_FILE;
constexpr LOG_FILE INVALID_LOG_FILE = -1;

// One fact of the log's header: "system", "Windows 10.0 build 19045, 64-bit"...
struct LOG_FACT
{
    std::string strName;
    std::string strValue;
};

class ILogHost
{
public:
    virtual ~ILogHost() = default;

    // The folder of the programs' logs, with its trailing separator, made when it is
    // missing. False when the machine has none or it cannot be made.
    virtual bool GetLogFolder(std::string* pstrFolder) = 0;
    // The names (not paths) of the files in a folder.
    virtual bool ListFiles(const char* pszFolder, std::vector<std::string>* pNames) = 0;
    virtual bool DeleteFile(const char* pszPath) = 0;
    // Creates a file for writing: bNew fails when it exists, else an existing one is
    // emptied. INVALID_LOG_FILE on failure.
    virtual LOG_FILE Create(const char* pszPath, bool bNew) = 0;
    // Writes all nLen bytes or fails.
    virtual bool Write(LOG_FILE hFile, const char* pBuf, size_t nLen) = 0;
    virtual void Close(LOG_FILE hFile) = 0;

    // The system, the program's build and its rights, as facts for the header.
    virtual void DescribeSystem(std::vector<LOG_FACT>* pFacts) = 0;
};
