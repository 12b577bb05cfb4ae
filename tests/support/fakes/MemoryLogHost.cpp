/*
 * Keeps each log file as a string in a map keyed by its full path, and keeps a second map from
 * each open handle to its path, with both maps guarded by one mutex. Create empties or makes a
 * file and hands out a new handle, and Write appends through that handle until Close drops it.
 * While writes are held, every Write waits on a condition variable until SetWritesHeld(false)
 * releases it. Names lists the logs folder through ListFiles.
 */
#include "testsupport/fakes/MemoryLogHost.h"

namespace
{
constexpr char FOLDER[] = "logs/";
}

bool CMemoryLogHost::GetLogFolder(std::string* pstrFolder)
{
    if (m_bNoFolder)
        return false;
    *pstrFolder = FOLDER;
    return true;
}

bool CMemoryLogHost::ListFiles(const char* pszFolder, std::vector<std::string>* pNames)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    std::string strFolder = pszFolder;
    pNames->clear();
    for (const auto& entry : m_Files)
    {
        // This is a plain prefix match, so a path such as "logs/x/b" is listed as "x/b". Names
        // come out in map key order, which means they are sorted.
        if (entry.first.compare(0, strFolder.size(), strFolder) == 0)
            pNames->push_back(entry.first.substr(strFolder.size()));
    }
    return true;
}

bool CMemoryLogHost::DeleteFile(const char* pszPath)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    // Returns false when there is no such file. Deleting a file that is still open leaves its
    // handle live, and a later Write through that handle makes the entry again.
    return m_Files.erase(pszPath) == 1;
}

LOG_FILE CMemoryLogHost::Create(const char* pszPath, bool bNew)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    // With bNew an existing path is refused. Without it, an existing file is truncated to empty
    // text.
    if (m_bCreateFails || (bNew && m_Files.count(pszPath) != 0))
        return INVALID_LOG_FILE;
    m_Files[pszPath].clear();
    // Handles start at 1 and only grow, so a closed handle is never handed out again.
    LOG_FILE hFile = m_hNext++;
    m_Open[hFile] = pszPath;
    return hFile;
}

bool CMemoryLogHost::Write(LOG_FILE hFile, const char* pBuf, size_t nLen)
{
    std::unique_lock<std::mutex> lock(m_csFiles);
    // The count is taken before the wait, so WriteCalls also counts a writer that is still held or
    // whose write then fails.
    ++m_nWriteCalls;
    m_WritesReleased.wait(lock, [this] { return !m_bWritesHeld; });
    auto it = m_Open.find(hFile);
    // The handle is checked after the wait, so a Close made while writes were held makes this
    // write fail.
    if (m_bWritesFail || it == m_Open.end())
        return false;
    m_Files[it->second].append(pBuf, nLen);
    return true;
}

void CMemoryLogHost::Close(LOG_FILE hFile)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    m_Open.erase(hFile);
}

void CMemoryLogHost::DescribeSystem(std::vector<LOG_FACT>* pFacts)
{
    pFacts->push_back({"system", "memory"});
}

void CMemoryLogHost::SetWritesFail(bool bFail)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    m_bWritesFail = bFail;
}

void CMemoryLogHost::SetWritesHeld(bool bHeld)
{
    {
        std::lock_guard<std::mutex> lock(m_csFiles);
        m_bWritesHeld = bHeld;
    }
    // The flag changes under the lock and the notify comes after it, so a waiter cannot miss the
    // release.
    m_WritesReleased.notify_all();
}

void CMemoryLogHost::AddFile(const std::string& strName, const std::string& strText)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    m_Files[FOLDER + strName] = strText;
}

std::string CMemoryLogHost::Text(const std::string& strPath)
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    auto it = m_Files.find(strPath);
    // A missing path reads as an empty string, the same as an existing empty file.
    return it == m_Files.end() ? std::string() : it->second;
}

std::vector<std::string> CMemoryLogHost::Names()
{
    std::vector<std::string> names;
    // ListFiles takes the lock itself, so no lock is held here.
    ListFiles(FOLDER, &names);
    return names;
}

int CMemoryLogHost::OpenCount()
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    return static_cast<int>(m_Open.size());
}

int CMemoryLogHost::WriteCalls()
{
    std::lock_guard<std::mutex> lock(m_csFiles);
    return m_nWriteCalls;
}
