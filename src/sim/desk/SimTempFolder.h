// The private folder of a simulated run. A simulated run deletes "temp.dat" and
// the agent from TEMP at its end, as a real run does; so that it never touches
// the files of a real update waiting in the user's TEMP, it works in a folder of
// its own under TEMP, which it sees as its TEMP (CSimTempEnvironment). The folder
// gets the real TEMP's "temp.dat" and agent as copies where TEMP holds them (a
// rehearsal of the real update on the virtual handset), the samples otherwise,
// and goes at the end with all it holds.
#pragma once

#include <string>

#include "platform/HostEnvironment.h"

constexpr char SIM_TEMP_FOLDER_PREFIX[] = "vuq-simulate-";

// Where a file of the private folder came from.
enum SIM_TEMP_SOURCE
{
    SIM_TEMP_NONE = 0,     // not put there
    SIM_TEMP_COPIED = 1,   // a copy of the real TEMP's file
    SIM_TEMP_SAMPLE = 2,   // the sample
};

class CSimTempFolder
{
public:
    CSimTempFolder() = default;
    // Removes the folder.
    ~CSimTempFolder();
    CSimTempFolder(const CSimTempFolder&) = delete;
    CSimTempFolder& operator=(const CSimTempFolder&) = delete;

    // Makes a folder with a name no other has under strTemp and puts the run's
    // files into it: "temp.dat" and "Tessik_Console.exe" copied from strTemp where
    // it holds them, the samples where it does not. False when the folder could
    // not be made or a file not put there; what was made is removed again.
    bool Make(const std::string& strTemp);
    // Removes the folder with everything in it. A current directory inside it is
    // moved to the real TEMP first, so the folder can go on every system. True
    // when nothing of it is left (also when none was made).
    bool Remove();

    // The folder's full path; empty before Make and after Remove.
    const std::string& Path() const { return m_strPath; }
    int ImageSource() const { return m_nImageSource; }
    int AgentSource() const { return m_nAgentSource; }

private:
    std::string m_strTemp;
    std::string m_strPath;
    int m_nImageSource = SIM_TEMP_NONE;
    int m_nAgentSource = SIM_TEMP_NONE;
};

// The host environment of a simulated run: TEMP and TMP name the private folder;
// every other call goes to the environment it wraps, which outlives it.
class CSimTempEnvironment : public IHostEnvironment
{
public:
    CSimTempEnvironment(IHostEnvironment* pBase, const std::string& strTemp) : m_pBase(pBase), m_strTemp(strTemp) {}

    bool GetEnvironment(const char* pszName, char* pszBuf, DWORD dwLen) override;
    bool GetCurrentDir(char* pszBuf, DWORD dwLen) override;
    bool SetCurrentDir(const char* pszPath) override;
    bool GetFreeSpace(const char* pszPath, QWORD* pqwFreeBytes) override;
    bool DeleteFile(const char* pszPath) override;

private:
    IHostEnvironment* m_pBase;
    std::string m_strTemp;
};
