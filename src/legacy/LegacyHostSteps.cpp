#include "legacy/LegacyHostSteps.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/Trace.h"
#include "host/ActiveSync.h"

namespace
{
const char* const LEGACY_TEMP_FILES[] = {LEGACY_TEMP_AGENT, LEGACY_TEMP_PROGRAM, LEGACY_TEMP_IMAGE,
                                         LEGACY_TEMP_STAGING};

// The TEMP folder into pszBuf. False when the host has no environment or TEMP is
// not set or empty.
bool ReadTempFolder(const PlatformContext& platform, char* pszBuf, DWORD dwLen)
{
    IHostEnvironment* pEnvironment = platform.pHostEnvironment;
    return pEnvironment != nullptr && pEnvironment->GetEnvironment("TEMP", pszBuf, dwLen) && pszBuf[0] != '\0';
}

// Makes TEMP the current directory. False (nothing changed) when TEMP cannot be
// read or entered.
bool EnterTempFolder(const PlatformContext& platform)
{
    char szTemp[MAX_PATH_LEN] = {};
    return ReadTempFolder(platform, szTemp, sizeof(szTemp)) && platform.pHostEnvironment->SetCurrentDir(szTemp);
}
}

std::FILE* OpenLegacyAgent(const PlatformContext& platform)
{
    std::FILE* pAgent = std::fopen(LEGACY_TEMP_AGENT, "rb");
    if (pAgent != nullptr)
        return pAgent;
    char szTemp[MAX_PATH_LEN] = {};
    if (!ReadTempFolder(platform, szTemp, sizeof(szTemp)))
        return nullptr;
    std::string strPath = (std::filesystem::path(szTemp) / LEGACY_TEMP_AGENT).string();
    pAgent = std::fopen(strPath.c_str(), "rb");
    Trace(false, "Agent not in the current directory; %s %s\r\n", strPath.c_str(),
          pAgent != nullptr ? "opened" : "cannot be opened either");
    return pAgent;
}

void StopSyncSoftware(const PlatformContext& platform)
{
    // Whatever is left of the windows, the processes go next.
    CloseActiveSync(platform);
    KillActiveSyncProcesses(platform);
}

bool StartSyncSoftware(const PlatformContext& platform)
{
    bool bStarted = false;
    char szPath[MAX_PATH_LEN] = {};
    if (platform.pProcesses != nullptr && ReadSyncManagerPath(platform, szPath, sizeof(szPath)))
    {
        char szCommandLine[MAX_PATH_LEN + 4];
        std::snprintf(szCommandLine, sizeof(szCommandLine), "\"%s\"", szPath);
        bStarted = platform.pProcesses->StartProcess(szCommandLine);
    }
    // The second start reports its own failures (missing key or value, failed start).
    RestartActiveSync(platform);
    return bStarted;
}

bool DeleteLegacyTempFiles(const PlatformContext& platform)
{
    if (!EnterTempFolder(platform))
        return false;
    for (const char* pszName : LEGACY_TEMP_FILES)
        platform.pHostEnvironment->DeleteFile(pszName);
    return true;
}

bool DeleteLegacyStagingFile(const PlatformContext& platform)
{
    return EnterTempFolder(platform) && platform.pHostEnvironment->DeleteFile(LEGACY_TEMP_STAGING);
}
