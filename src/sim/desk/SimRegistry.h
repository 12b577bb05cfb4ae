// The simulated host's registry: text values under the local-machine root. Keys
// and value names are compared without case, as on the desktop; a null value name
// is the default value.
#pragma once

#include <map>
#include <string>

#include "platform/Registry.h"
#include "sim/desk/SimHostState.h"

class CSimRegistry : public IRegistry
{
public:
    explicit CSimRegistry(CSimHostState& state) : m_pState(&state) {}

    void SetRegistryText(const char* pszKey, const char* pszValueName, const char* pszText);
    void RemoveRegistryValue(const char* pszKey, const char* pszValueName);
    void RemoveRegistryKey(const char* pszKey);

    // ---- For the sync software (the lock is held) ----
    // The text of a value; false when the key or the value is missing.
    bool GetTextLocked(const char* pszKey, const char* pszValueName, std::string* pstrText);
    // Sets the value when it is missing (an empty one is kept).
    void SetTextIfMissingLocked(const char* pszKey, const char* pszValueName, const char* pszText);

    LONG RegOpenKey(const char* pszSubKey, REG_KEY* phKey) override;
    LONG RegQueryText(REG_KEY hKey, const char* pszValueName, char* pszBuf, DWORD dwLen) override;
    void RegCloseKey(REG_KEY hKey) override;

private:
    CSimHostState* m_pState;
    // Lower-case key -> (lower-case value name, "" for the default) -> text.
    std::map<std::string, std::map<std::string, std::string>> m_Registry;
    std::map<REG_KEY, std::string> m_OpenKeys;
    REG_KEY m_hNextKey = 0x200;
};
