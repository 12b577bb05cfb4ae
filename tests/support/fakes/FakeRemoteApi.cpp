/*
 * Implements the remote API for tests, either standalone or passing calls to an inner API.
 * CeRapiInitEx applies the connection limit before anything else, then answers through the
 * caller's event according to m_nConnect. The file store keeps one current file name and write
 * position, set by CeCreateFile and used by every later CeWriteFile. Registry calls only succeed
 * through an inner API.
 */
#include "FakeRemoteApi.h"

#include <algorithm>

LONG CFakeRemoteApi::CeRapiInitEx(RAPIINIT* pInit)
{
    ++m_nInits;
    // The limit is checked before passing through, so an inner API is limited as well. A limit of
    // -1 is never decremented.
    if (m_nConnectsLeft == 0)
        return FAKE_CONNECT_FAILED;
    if (m_nConnectsLeft > 0)
        --m_nConnectsLeft;
    if (m_pInner != nullptr)
        return m_pInner->CeRapiInitEx(pInit);
    if (pInit == nullptr || pInit->cbSize != 12 || pInit->heRapiInit == nullptr)
        return 1;
    switch (m_nConnect)
    {
    case FAKE_CONNECT_READY:
        pInit->heRapiInit->Set();
        return 0;
    case FAKE_CONNECT_ABANDONED:
        pInit->heRapiInit->Abandon();
        return 0;
    case FAKE_CONNECT_BROKEN:
        pInit->heRapiInit->Break();
        return 0;
    case FAKE_CONNECT_SILENT:
        return 0;
    default:
        // Reached by FAKE_CONNECT_REFUSED.
        return FAKE_CONNECT_FAILED;
    }
}

LONG CFakeRemoteApi::CeRapiUninit()
{
    ++m_nUninits;
    return m_pInner != nullptr ? m_pInner->CeRapiUninit() : 0;
}

CE_HANDLE CFakeRemoteApi::CeCreateFile(const char* pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation,
                                       DWORD dwAttributes)
{
    if (m_pInner != nullptr)
        return m_pInner->CeCreateFile(pszName, dwAccess, dwShare, dwCreation, dwAttributes);
    // The disposition is recorded even when the scripted result is a failure handle.
    m_Creations.push_back(dwCreation);
    // A failure result leaves the current file and position unchanged.
    if (m_hCreateResult == 0 || m_hCreateResult == CE_INVALID_HANDLE)
        return m_hCreateResult;
    m_strOpen = pszName;
    // Create-always empties the stored content. Any other disposition keeps it, and the position
    // resets to 0 so writes overwrite from the start.
    if (dwCreation == CE_CREATE_ALWAYS)
        m_Files[m_strOpen].clear();
    m_nPos = 0;
    return m_hCreateResult;
}

bool CFakeRemoteApi::CeWriteFile(CE_HANDLE hFile, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    if (m_pInner != nullptr)
        return m_pInner->CeWriteFile(hFile, pBuf, dwLen, pdwWritten);
    // Every call takes an index, the failing one too.
    int nIndex = static_cast<int>(m_WriteSizes.size());
    m_WriteSizes.push_back(dwLen);
    if (nIndex == m_nFailWriteAt)
    {
        *pdwWritten = 0;
        return false;
    }
    std::vector<BYTE>& file = m_Files[m_strOpen];
    // Grows the file to fit: at position 4, a 5-byte write to a 6-byte file resizes it to 9 bytes.
    if (file.size() < m_nPos + dwLen)
        file.resize(m_nPos + dwLen);
    // hFile is not used. Bytes go to the file named by the last successful CeCreateFile.
    std::copy(pBuf, pBuf + dwLen, file.begin() + static_cast<long>(m_nPos));
    m_nPos += dwLen;
    *pdwWritten = dwLen;
    return true;
}

bool CFakeRemoteApi::CeCloseHandle(CE_HANDLE hFile)
{
    ++m_nCloses;
    return m_pInner != nullptr ? m_pInner->CeCloseHandle(hFile) : true;
}

bool CFakeRemoteApi::CeCreateProcess(const char* pszImageName, const char* pszCommandLine)
{
    if (m_pInner != nullptr)
        return m_pInner->CeCreateProcess(pszImageName, pszCommandLine);
    m_Processes.emplace_back(pszImageName);
    return true;
}

LONG CFakeRemoteApi::CeRegOpenKeyEx(CE_HKEY hRoot, const char* pszSubKey, CE_HKEY* phKey)
{
    // Standalone, key opens always fail with 2, and so do value queries below.
    return m_pInner != nullptr ? m_pInner->CeRegOpenKeyEx(hRoot, pszSubKey, phKey) : 2;
}

LONG CFakeRemoteApi::CeRegQueryValueEx(CE_HKEY hKey, const char* pszValueName, DWORD* pdwType, BYTE* pData,
                                       DWORD* pcbData)
{
    return m_pInner != nullptr ? m_pInner->CeRegQueryValueEx(hKey, pszValueName, pdwType, pData, pcbData) : 2;
}

LONG CFakeRemoteApi::CeRegCloseKey(CE_HKEY hKey)
{
    return m_pInner != nullptr ? m_pInner->CeRegCloseKey(hKey) : 0;
}
