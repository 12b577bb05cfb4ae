/*
 * Stores the simulated host's version pair under the shared lock; every GetVersion is recorded and
 * succeeds with the stored pair.
 */
#include "sim/desk/SimHostVersion.h"

void CSimHostVersion::SetVersion(DWORD dwMajor, DWORD dwMinor)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_dwMajor = dwMajor;
    m_dwMinor = dwMinor;
}

bool CSimHostVersion::GetVersion(DWORD* pdwMajor, DWORD* pdwMinor)
{
    std::lock_guard<std::mutex> lock(m_pState->Mutex());
    m_pState->Record("GetVersion");
    *pdwMajor = m_dwMajor;
    *pdwMinor = m_dwMinor;
    return true;
}
