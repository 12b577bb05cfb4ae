/*
 * Provides scratch files for the tests: CTempFolder owns a fresh folder and removes it when
 * destroyed. The file helpers read, write, or stage bytes in an anonymous temporary file, and
 * PatternBytes makes predictable content.
 */
#include "TestFiles.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace
{
// Counts folders made by this process, so two folders differ even when the random numbers repeat.
std::atomic<int> s_nFolders{0};
}

CTempFolder::CTempFolder()
{
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vuq_legacy_" + std::to_string(std::random_device{}()) + "_" + std::to_string(s_nFolders++));
    // Clears any leftover folder with the same name first. These overloads throw when the
    // temporary folder or the new folder cannot be made.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    m_strPath = path.string();
}

CTempFolder::~CTempFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(m_strPath, ec);
}

std::FILE* TempFileWith(const std::vector<BYTE>& bytes)
{
    // The file is removed automatically when closed. A short write is not reported.
    std::FILE* pFile = std::tmpfile();
    if (pFile == nullptr)
        return nullptr;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), pFile);
    std::rewind(pFile);
    return pFile;
}

std::vector<BYTE> ReadWholeFile(const std::string& strPath)
{
    std::vector<BYTE> bytes;
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return bytes;
    BYTE buf[4096];
    size_t nRead = 0;
    // Reads in 4096-byte chunks until fread returns 0, which covers both end of file and a read
    // error.
    while ((nRead = std::fread(buf, 1, sizeof(buf), pFile)) > 0)
        bytes.insert(bytes.end(), buf, buf + nRead);
    std::fclose(pFile);
    return bytes;
}

bool WriteWholeFile(const std::string& strPath, const std::vector<BYTE>& bytes)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return std::fclose(pFile) == 0 && bOk;
}

std::vector<BYTE> PatternBytes(size_t nLen, BYTE bSeed)
{
    std::vector<BYTE> bytes(nLen);
    // The step of 7 wraps modulo 256. With seed 250, the bytes run 250, 1, 8.
    for (size_t i = 0; i < nLen; ++i)
        bytes[i] = static_cast<BYTE>(bSeed + i * 7);
    return bytes;
}
