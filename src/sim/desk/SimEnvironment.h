// The simulated host's environment: its variables, the current directory ("C:\"
// at the start), the free space and in-memory files. DeleteFile deletes such a
// file, or else a real file (a relative path is taken from the current directory).
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/HostEnvironment.h"
#include "sim/desk/SimHostState.h"

class CSimHostEnvironment : public IHostEnvironment
{
public:
    explicit CSimHostEnvironment(CSimHostState& state) : m_pState(&state) {}

    // A variable; a null value removes it.
    void SetEnvironment(const char* pszName, const char* pszValue);
    std::string GetCurrentDirText();
    void SetFreeSpaceBytes(QWORD qwBytes);
    // An in-memory file by its full path.
    void AddFile(const char* pszPath);
    bool HasFile(const char* pszPath);
    // Makes DeleteFile of this path (as given to DeleteFile) fail with dwError.
    void SetDeleteFailure(const char* pszPath, DWORD dwError);

    bool GetEnvironment(const char* pszName, char* pszBuf, DWORD dwLen) override;
    bool GetCurrentDir(char* pszBuf, DWORD dwLen) override;
    bool SetCurrentDir(const char* pszPath) override;
    bool GetFreeSpace(const char* pszPath, QWORD* pqwFreeBytes) override;
    bool DeleteFile(const char* pszPath) override;

private:
    CSimHostState* m_pState;
    std::map<std::string, std::string> m_Environment;
    std::string m_strCurrentDir = "C:\\";
    QWORD m_qwFreeSpace = 1ull << 32;
    std::set<std::string> m_Files;
    std::map<std::string, DWORD> m_DeleteFailures;
};
