/*
 * Stores registry text by lower-cased key and value name behind the lock shared through
 * CSimHostState. Test set-up writes and removes values directly; the sync software reads and fills
 * them through the Locked methods. The registry interface opens keys as numbered handles and reads
 * values through them, recording each call.
 */
#include "sim/desk/SimRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
std::string Lower(const char* pszText)
{
    // A null name becomes "", which is how a null value name reaches the default value.
    std::string strText = pszText != nullptr ? pszText : "";
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}
}

void CSimRegistry::SetRegistryText(const char* pszKey, const char* pszValueName, const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_Registry[Lower(pszKey)][Lower(pszValueName)] = pszText;
}

void CSimRegistry::RemoveRegistryValue(const char* pszKey, const char* pszValueName)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    auto it = m_Registry.find(Lower(pszKey));
    if (it != m_Registry.end())
        it->second.erase(Lower(pszValueName));
}

void CSimRegistry::RemoveRegistryKey(const char* pszKey)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_Registry.erase(Lower(pszKey));
}

bool CSimRegistry::GetTextLocked(const char* pszKey, const char* pszValueName, std::string* pstrText)
{
    auto itKey = m_Registry.find(Lower(pszKey));
    if (itKey == m_Registry.end())
        return false;
    auto itValue = itKey->second.find(Lower(pszValueName));
    if (itValue == itKey->second.end())
        return false;
    *pstrText = itValue->second;
    return true;
}

void CSimRegistry::SetTextIfMissingLocked(const char* pszKey, const char* pszValueName, const char* pszText)
{
    // operator[] creates a missing key, so this call makes the key exist even when the value is
    // already there.
    std::map<std::string, std::string>& values = m_Registry[Lower(pszKey)];
    if (values.count(Lower(pszValueName)) == 0)
        values[Lower(pszValueName)] = pszText;
}

LONG CSimRegistry::RegOpenKey(const char* pszSubKey, REG_KEY* phKey)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("RegOpenKey ") + pszSubKey);
    *phKey = 0;
    // A key exists only once something was set under that exact path; a parent of such a key does
    // not open.
    if (m_Registry.count(Lower(pszSubKey)) == 0)
        return REG_RESULT_FILE_NOT_FOUND;
    *phKey = m_hNextKey++;
    // The handle keeps the key's name, so it survives RemoveRegistryKey and a later query reports
    // the key as not found.
    m_OpenKeys[*phKey] = Lower(pszSubKey);
    return REG_RESULT_SUCCESS;
}

LONG CSimRegistry::RegQueryText(REG_KEY hKey, const char* pszValueName, char* pszBuf, DWORD dwLen)
{
    constexpr LONG REG_RESULT_INVALID_HANDLE = 6;
    constexpr LONG REG_RESULT_MORE_DATA = 234;
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record(std::string("RegQueryText ") + (pszValueName != nullptr ? pszValueName : "(default)"));
    auto itKey = m_OpenKeys.find(hKey);
    if (itKey == m_OpenKeys.end())
        return REG_RESULT_INVALID_HANDLE;
    auto itRegKey = m_Registry.find(itKey->second);
    if (itRegKey == m_Registry.end())
        return REG_RESULT_FILE_NOT_FOUND;
    auto itValue = itRegKey->second.find(Lower(pszValueName));
    if (itValue == itRegKey->second.end())
        return REG_RESULT_FILE_NOT_FOUND;
    // The buffer must hold the text and its NUL: "abc" needs 4 bytes, so with dwLen 3 nothing is
    // copied.
    if (itValue->second.size() + 1 > dwLen)
        return REG_RESULT_MORE_DATA;
    std::memcpy(pszBuf, itValue->second.c_str(), itValue->second.size() + 1);
    return REG_RESULT_SUCCESS;
}

void CSimRegistry::RegCloseKey(REG_KEY hKey)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("RegCloseKey");
    // An unknown handle is ignored.
    m_OpenKeys.erase(hKey);
}
