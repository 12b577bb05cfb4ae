// The thread's last error and its text. What depends on the system (the codes of the
// portable conditions, the texts of codes) lives in common/posix and common/win32.
#include "common/LastError.h"

namespace
{
thread_local DWORD t_dwLastError = 0;
thread_local char t_szLastErrorText[256];
}

void SetLastErrorCode(DWORD dwError)
{
    t_dwLastError = dwError;
}

DWORD GetLastErrorCode()
{
    return t_dwLastError;
}

const char* GetLastErrorText()
{
    FormatErrorText(t_dwLastError, t_szLastErrorText, sizeof(t_szLastErrorText));
    return t_szLastErrorText;
}
