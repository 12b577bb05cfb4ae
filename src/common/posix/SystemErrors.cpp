// The last-error parts that depend on the system: errno values for the portable
// conditions, and their texts from the C library.
#include "common/LastError.h"

#include <cstring>
#include <string>
#include <system_error>

void SetLastErrorCondition(std::errc eCondition)
{
    SetLastErrorCode(static_cast<DWORD>(eCondition));
}

void FormatErrorText(DWORD dwError, char* pszBuf, size_t nLen)
{
    if (pszBuf == nullptr || nLen == 0)
        return;
    pszBuf[0] = '\0';
    std::string strText = std::error_code(static_cast<int>(dwError), std::system_category()).message();
    // The C library names codes it does not know "Unknown error N": that is no text.
    if (strText.rfind("Unknown error", 0) == 0)
        return;
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
        strText.pop_back();
    std::strncpy(pszBuf, strText.c_str(), nLen - 1);
    pszBuf[nLen - 1] = '\0';
}
