// Temporary folders and files for the tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/Types.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const char* pszName) const { return m_strPath + "/" + pszName; }

private:
    std::string m_strPath;
};

// An anonymous temporary file holding the bytes, positioned at its start.
std::FILE* TempFileWith(const std::vector<BYTE>& bytes);
// The whole file (empty when it cannot be read), and a file made to hold exactly bytes.
std::vector<BYTE> ReadWholeFile(const std::string& strPath);
bool WriteWholeFile(const std::string& strPath, const std::vector<BYTE>& bytes);
// nLen bytes of a pattern that starts at bSeed and steps by 7.
std::vector<BYTE> PatternBytes(size_t nLen, BYTE bSeed);
