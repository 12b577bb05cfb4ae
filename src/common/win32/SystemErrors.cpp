// The last-error parts that depend on the system: Windows error codes for the
// portable conditions, and their texts from the system message table.
#include "common/LastError.h"

#include "platform/win32/Win32Text.h"

void SetLastErrorCondition(std::errc eCondition)
{
    // The system error codes the portable conditions stand for on Windows.
    struct CONDITION_CODE
    {
        std::errc eCondition;
        DWORD dwCode;
    };
    static const CONDITION_CODE CODES[] = {
        {std::errc::no_such_file_or_directory, 2},   // ERROR_FILE_NOT_FOUND
        {std::errc::permission_denied, 5},           // ERROR_ACCESS_DENIED
        {std::errc::bad_file_descriptor, 6},         // ERROR_INVALID_HANDLE
        {std::errc::io_error, 31},                   // ERROR_GEN_FAILURE
        {std::errc::function_not_supported, 50},     // ERROR_NOT_SUPPORTED
        {std::errc::invalid_argument, 87},           // ERROR_INVALID_PARAMETER
        {std::errc::result_out_of_range, 122},       // ERROR_INSUFFICIENT_BUFFER
        {std::errc::device_or_resource_busy, 170},   // ERROR_BUSY
        {std::errc::no_such_process, 87},            // ERROR_INVALID_PARAMETER, as OpenProcess gives
        {std::errc::operation_in_progress, 1056},    // ERROR_SERVICE_ALREADY_RUNNING
        {std::errc::connection_refused, 1225},       // ERROR_CONNECTION_REFUSED
        {std::errc::timed_out, 1460},                // ERROR_TIMEOUT
    };
    for (const CONDITION_CODE& entry : CODES)
    {
        if (entry.eCondition == eCondition)
        {
            SetLastErrorCode(entry.dwCode);
            return;
        }
    }
    SetLastErrorCode(31);
}

void FormatErrorText(DWORD dwError, char* pszBuf, size_t nLen)
{
    if (pszBuf == nullptr || nLen == 0)
        return;
    pszBuf[0] = '\0';
    // The C++ library's text of a Windows code drops the table's final full stop and
    // loses texts with inserts; the table itself is read instead.
    FormatWin32ErrorText(dwError, pszBuf, nLen);
}
