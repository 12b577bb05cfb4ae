// The simulated host's version (5.1 at the start).
#pragma once

#include "platform/HostVersion.h"
#include "sim/desk/SimHostState.h"

class CSimHostVersion : public IHostVersion
{
public:
    explicit CSimHostVersion(CSimHostState& state) : m_pState(&state) {}

    void SetVersion(DWORD dwMajor, DWORD dwMinor);

    // Records "GetVersion".
    bool GetVersion(DWORD* pdwMajor, DWORD* pdwMinor) override;

private:
    CSimHostState* m_pState;
    DWORD m_dwMajor = 5;
    DWORD m_dwMinor = 1;
};
