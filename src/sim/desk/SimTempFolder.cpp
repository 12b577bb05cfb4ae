/*
 * Builds a simulated run's private folder under TEMP, fills it and removes it again;
 * CSimTempEnvironment presents a given path as TEMP and TMP and forwards every other call. Make
 * first removes any earlier folder, creates one with a random new name, records the real TEMP and
 * fills the folder through PutFile. Remove moves the current directory out of the folder when it
 * lies inside, deletes the folder and resets the record.
 */
#include "sim/desk/SimTempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "common/LastError.h"
#include "common/Text.h"
#include "common/Trace.h"
#include "sim/desk/SampleFiles.h"

namespace
{
constexpr int NAME_ATTEMPTS = 100;

bool WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's state after the write, so failing to open or write gives false.
    return static_cast<bool>(file);
}

// Copies the real TEMP's file of this name into the folder, or writes the sample
// where TEMP has none; the source of what is there.
int PutFile(const std::filesystem::path& temp, const std::filesystem::path& folder, const char* pszName,
            const std::vector<BYTE>& sample)
{
    std::error_code ec;
    std::filesystem::path source = temp / pszName;
    if (std::filesystem::is_regular_file(source, ec))
        return std::filesystem::copy_file(source, folder / pszName, ec) ? SIM_TEMP_COPIED : SIM_TEMP_NONE;
    return WriteBytes(folder / pszName, sample) ? SIM_TEMP_SAMPLE : SIM_TEMP_NONE;
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // Compares component by component: with folder "a/b", path "a/b/c" is inside, while "a" and
    // "a/bc" are not.
    auto itFolder = folder.begin();
    auto itPath = path.begin();
    for (; itFolder != folder.end(); ++itFolder, ++itPath)
    {
        if (itPath == path.end() || *itPath != *itFolder)
            return false;
    }
    return true;
}

}

CSimTempFolder::~CSimTempFolder()
{
    Remove();
}

bool CSimTempFolder::Make(const std::string& strTemp)
{
    Remove();
    std::error_code ec;
    std::filesystem::path temp(strTemp);
    if (strTemp.empty() || !std::filesystem::is_directory(temp, ec))
    {
        Trace(false, "simulate: TEMP \"%s\" is not a folder", strTemp.c_str());
        return false;
    }

    // A name no folder under TEMP has yet: create_directory makes it only when it is new.
    std::random_device device;
    // Mixing the device with the clock makes two runs unlikely to draw the same names.
    std::mt19937 random(device() ^ static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int i = 0; i < NAME_ATTEMPTS && m_strPath.empty(); ++i)
    {
        char szName[64];
        std::snprintf(szName, sizeof(szName), "%s%08x", SIM_TEMP_FOLDER_PREFIX, static_cast<unsigned>(random()));
        std::filesystem::path folder = temp / szName;
        // create_directory returns false without an error when the name exists, so the loop draws
        // another name, up to NAME_ATTEMPTS times.
        if (std::filesystem::create_directory(folder, ec))
            m_strPath = folder.string();
    }
    if (m_strPath.empty())
    {
        Trace(false, "simulate: no private folder could be made under \"%s\"", strTemp.c_str());
        return false;
    }
    // Set before the files are put, so the Remove on failure below can move a current directory
    // back to the real TEMP.
    m_strTemp = strTemp;

    m_nImageSource = PutFile(temp, m_strPath, SAMPLE_IMAGE_FILE, MakeSampleImage());
    m_nAgentSource = PutFile(temp, m_strPath, SAMPLE_AGENT_FILE, MakeSampleAgent());
    if (m_nImageSource == SIM_TEMP_NONE || m_nAgentSource == SIM_TEMP_NONE)
    {
        Trace(false, "simulate: the run's files could not be put into \"%s\"", m_strPath.c_str());
        Remove();
        return false;
    }
    Trace(false, "simulate: private folder \"%s\" (image %s, agent %s)", m_strPath.c_str(),
          m_nImageSource == SIM_TEMP_COPIED ? "copied" : "sample", m_nAgentSource == SIM_TEMP_COPIED ? "copied" : "sample");
    return true;
}

bool CSimTempFolder::Remove()
{
    if (m_strPath.empty())
        return true;
    std::error_code ec;
    std::filesystem::path folder(m_strPath);
    // A folder that is a current directory cannot be removed on Windows.
    std::filesystem::path current = std::filesystem::current_path(ec);
    // Normalised paths let "." and ".." parts still match. An unreadable current directory skips
    // the move, and a failed move is left for remove_all to show.
    if (!ec && IsInside(current.lexically_normal(), folder.lexically_normal()))
        std::filesystem::current_path(m_strTemp, ec);

    std::filesystem::remove_all(folder, ec);
    bool bGone = !std::filesystem::exists(folder, ec);
    if (!bGone)
        Trace(false, "simulate: the private folder \"%s\" could not be removed", m_strPath.c_str());
    m_strPath.clear();
    m_nImageSource = SIM_TEMP_NONE;
    m_nAgentSource = SIM_TEMP_NONE;
    return bGone;
}

bool CSimTempEnvironment::GetEnvironment(const char* pszName, char* pszBuf, DWORD dwLen)
{
    // Names are matched without case; a null name goes to the wrapped environment.
    if (pszName != nullptr && (SameTextNoCase(pszName, "TEMP") || SameTextNoCase(pszName, "TMP")))
        return CopyTextToBuffer(m_strTemp.c_str(), pszBuf, dwLen);
    return m_pBase->GetEnvironment(pszName, pszBuf, dwLen);
}

bool CSimTempEnvironment::GetCurrentDir(char* pszBuf, DWORD dwLen)
{
    return m_pBase->GetCurrentDir(pszBuf, dwLen);
}

bool CSimTempEnvironment::SetCurrentDir(const char* pszPath)
{
    return m_pBase->SetCurrentDir(pszPath);
}

bool CSimTempEnvironment::GetFreeSpace(const char* pszPath, QWORD* pqwFreeBytes)
{
    return m_pBase->GetFreeSpace(pszPath, pqwFreeBytes);
}

bool CSimTempEnvironment::DeleteFile(const char* pszPath)
{
    return m_pBase->DeleteFile(pszPath);
}
