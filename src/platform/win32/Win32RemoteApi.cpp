/*
 * Loads rapi.dll by full path from the folders the caller lists and forwards each Ce call to it,
 * converting UTF-8 names to wide ones and recording failures as the program's last error. When no
 * folder gives a library with all nine functions, the Ce calls fail with the saved load error.
 * CeRapiInitEx starts a connection with its own event, its own record and a thread that copies the
 * library's result into the caller's RAPIINIT. CeRapiUninit, a new start and the destructor end
 * the connection before EndInitWait stops that thread and closes the events.
 */
#include "platform/win32/Win32RemoteApi.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "common/LastError.h"
#include "platform/win32/RapiDeclarations.h"
#include "platform/win32/Win32Libraries.h"
#include "platform/win32/Win32Text.h"

// Everything the wrapper keeps, held in one heap object, so the record's address stays fixed while
// the library and the waiting thread use it.
struct WIN32_RAPI_STATE
{
    HMODULE hLibrary = nullptr;
    WIN_DWORD dwLoadError = ERROR_SUCCESS;   // why the library cannot be used
    PFN_CE_RAPI_INIT_EX pfnInitEx = nullptr;
    PFN_CE_RAPI_UNINIT pfnUninit = nullptr;
    PFN_CE_CREATE_FILE pfnCreateFile = nullptr;
    PFN_CE_WRITE_FILE pfnWriteFile = nullptr;
    PFN_CE_CLOSE_HANDLE pfnCloseHandle = nullptr;
    PFN_CE_CREATE_PROCESS pfnCreateProcess = nullptr;
    PFN_CE_REG_OPEN_KEY_EX pfnRegOpenKeyEx = nullptr;
    PFN_CE_REG_QUERY_VALUE_EX pfnRegQueryValueEx = nullptr;
    PFN_CE_REG_CLOSE_KEY pfnRegCloseKey = nullptr;

    // The connection start under way: the library holds the record and the event
    // until the connection is ended.
    std::mutex csStart;
    // True from a start the library accepted until its CeRapiUninit; it is read and changed under
    // csStart.
    bool bStarted = false;
    RAPI_INIT_RECORD InitRecord{};
    // Both events are manual-reset, so a signal stays set however late the thread starts to wait.
    HANDLE hInitEvent = nullptr;
    HANDLE hStopEvent = nullptr;
    std::thread InitWaiter;
};

namespace
{
// Looks the function up by the name the table gives for eFunction and copies the address into the
// typed pointer. A missing function leaves the pointer null and makes the call return false.
template <typename PFN>
bool ResolveFunction(HMODULE hLibrary, RAPI_FUNCTION eFunction, PFN* ppfn)
{
    FARPROC pfnFound = GetProcAddress(hLibrary, RAPI_FUNCTION_NAMES[eFunction]);
    static_assert(sizeof(pfnFound) == sizeof(*ppfn));
    std::memcpy(ppfn, &pfnFound, sizeof(pfnFound));
    return pfnFound != nullptr;
}

HANDLE HandleOf(CE_HANDLE hFile)
{
    return reinterpret_cast<HANDLE>(hFile);
}

// The handset's predefined root keys are 32-bit values that the desktop's key type
// carries sign-extended, as the system's own predefined keys are.
HKEY KeyOf(CE_HKEY hKey)
{
    // In a 64-bit program 0x80000002 becomes 0xFFFFFFFF80000002; in a 32-bit one the cast changes
    // nothing. Any other value passes unchanged.
    if (hKey >= static_cast<CE_HKEY>(0x80000000u) && hKey <= static_cast<CE_HKEY>(0x800000FFu))
        return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(hKey))));
    return reinterpret_cast<HKEY>(hKey);
}

LONG ResultOf(WIN_DWORD dwError)
{
    // Turns a system error into an HRESULT: ERROR_ACCESS_DENIED (5) becomes 0x80070005, and
    // ERROR_SUCCESS stays 0.
    return static_cast<LONG>(HRESULT_FROM_WIN32(dwError));
}
}

// The system folder comes first, then the folder of the sync manager's full path. A folder that
// cannot be found is left out, so the list may be empty.
std::vector<std::string> RemoteApiFolders(const char* pszSyncManagerPath)
{
    std::vector<std::string> folders;
    std::string strSystem = GetSystemFolder();
    if (!strSystem.empty())
        folders.push_back(strSystem);
    std::string strManager = FolderOfFullPath(pszSyncManagerPath);
    if (!strManager.empty())
        folders.push_back(strManager);
    return folders;
}

CWin32RemoteApi::CWin32RemoteApi(const std::vector<std::string>& folders)
    : m_pState(std::make_unique<WIN32_RAPI_STATE>())
{
    WIN32_RAPI_STATE& s = *m_pState;
    // The error stays "not found" when the list is empty or no folder holds the library.
    s.dwLoadError = ERROR_MOD_NOT_FOUND;
    for (const std::string& strFolder : folders)
    {
        // The first folder that gives a library wins; later folders are not tried.
        s.hLibrary = LoadLibraryFrom(strFolder.c_str(), "rapi.dll");
        if (s.hLibrary != nullptr)
            break;
        // A library that is there and cannot be loaded says more than a folder without one.
        if (s.dwLoadError == ERROR_MOD_NOT_FOUND)
            s.dwLoadError = GetLastError();
    }
    if (s.hLibrary == nullptr)
        return;
    bool bAll = ResolveFunction(s.hLibrary, RAPI_INIT_EX, &s.pfnInitEx);
    // The lookup comes before && bAll so that every function is still looked up after one is
    // missing.
    bAll = ResolveFunction(s.hLibrary, RAPI_UNINIT, &s.pfnUninit) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_CREATE_FILE, &s.pfnCreateFile) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_WRITE_FILE, &s.pfnWriteFile) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_CLOSE_HANDLE, &s.pfnCloseHandle) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_CREATE_PROCESS, &s.pfnCreateProcess) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_REG_OPEN_KEY_EX, &s.pfnRegOpenKeyEx) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_REG_QUERY_VALUE_EX, &s.pfnRegQueryValueEx) && bAll;
    bAll = ResolveFunction(s.hLibrary, RAPI_REG_CLOSE_KEY, &s.pfnRegCloseKey) && bAll;
    if (!bAll)
    {
        // A library without all of them is not the one the programs know.
        FreeLibrary(s.hLibrary);
        s.hLibrary = nullptr;
        s.dwLoadError = ERROR_PROC_NOT_FOUND;
    }
}

CWin32RemoteApi::~CWin32RemoteApi()
{
    WIN32_RAPI_STATE& s = *m_pState;
    {
        // The check, the uninit and the change to the flag happen as one step under the lock;
        // pfnUninit is null when no library was loaded.
        std::lock_guard<std::mutex> lock(s.csStart);
        // A connection left open is ended while the library still holds our event.
        if (s.bStarted && s.pfnUninit != nullptr)
            s.pfnUninit();
        s.bStarted = false;
    }
    // The thread is stopped and the events closed only now, once the library is done with them;
    // the library is freed last, because the uninit call lives in it.
    EndInitWait();
    if (s.hLibrary != nullptr)
        FreeLibrary(s.hLibrary);
}

bool CWin32RemoteApi::IsAvailable() const
{
    return m_pState->hLibrary != nullptr;
}

bool CWin32RemoteApi::Unavailable()
{
    // When the library is missing, returns true and sets the load error as the last error; each Ce
    // call then returns at once.
    if (m_pState->hLibrary != nullptr)
        return false;
    SetLastErrorCode(m_pState->dwLoadError);
    return true;
}

// Ends the thread that waits for the library's signal and closes the events. The
// library must no longer hold them: only after its CeRapiUninit, or a failed start.
void CWin32RemoteApi::EndInitWait()
{
    WIN32_RAPI_STATE& s = *m_pState;
    if (s.InitWaiter.joinable())
    {
        // The stop event wakes the thread when the library never signaled; join then waits for the
        // thread to end.
        SetEvent(s.hStopEvent);
        s.InitWaiter.join();
    }
    if (s.hInitEvent != nullptr)
        CloseHandle(s.hInitEvent);
    if (s.hStopEvent != nullptr)
        CloseHandle(s.hStopEvent);
    // Cleared so that a second call, such as the destructor's after CeRapiUninit, does nothing.
    s.hInitEvent = nullptr;
    s.hStopEvent = nullptr;
}

LONG CWin32RemoteApi::CeRapiInitEx(RAPIINIT* pInit)
{
    // The caller's event is required, because the waiting thread sets it.
    if (pInit == nullptr || pInit->heRapiInit == nullptr)
    {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return static_cast<LONG>(E_INVALIDARG);
    }
    if (Unavailable())
        return ResultOf(m_pState->dwLoadError);
    WIN32_RAPI_STATE& s = *m_pState;
    {
        std::lock_guard<std::mutex> lock(s.csStart);
        // A new start ends a connection that was left open.
        if (s.bStarted)
            s.pfnUninit();
        s.bStarted = false;
    }
    // Any earlier thread is stopped and its events closed before new ones replace them.
    EndInitWait();

    // The lock is held to the end, so the events, the record and the flag are set up as one step.
    std::lock_guard<std::mutex> lock(s.csStart);
    s.hInitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (s.hInitEvent == nullptr || s.hStopEvent == nullptr)
    {
        WIN_DWORD dwError = GetLastError();
        EndInitWait();
        SetLastErrorCode(dwError);
        return ResultOf(dwError);
    }
    s.InitRecord.cbSize = sizeof(s.InitRecord);
    s.InitRecord.heRapiInit = s.hInitEvent;
    // The record holds a failure until the library writes its own result.
    s.InitRecord.hrRapiInit = E_FAIL;
    HRESULT hr = s.pfnInitEx(&s.InitRecord);
    if (hr != S_OK)
    {
        // Records the library's error before the calls in EndInitWait can change the system's last
        // error.
        SetLastErrorCode(GetLastError());
        EndInitWait();
        return static_cast<LONG>(hr);
    }
    s.bStarted = true;
    // The thread gets copies of the handles and the record's address, not the state's fields,
    // which EndInitWait clears. pInit belongs to the caller and must stay valid until the
    // connection is ended.
    HANDLE hInitEvent = s.hInitEvent;
    HANDLE hStopEvent = s.hStopEvent;
    RAPI_INIT_RECORD* pRecord = &s.InitRecord;
    s.InitWaiter = std::thread([hInitEvent, hStopEvent, pRecord, pInit] {
        HANDLE handles[2] = {hInitEvent, hStopEvent};
        // Only the init event (index 0) copies the result and signals the caller; the stop event
        // ends the thread without touching pInit.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
        {
            pInit->hrRapiInit = static_cast<LONG>(pRecord->hrRapiInit);
            pInit->heRapiInit->SetUnderLock();
        }
    });
    // Returns S_OK at once while the start is under way; its outcome arrives in pInit->hrRapiInit
    // when the caller's event is set.
    return 0;
}

LONG CWin32RemoteApi::CeRapiUninit()
{
    if (Unavailable())
        return ResultOf(m_pState->dwLoadError);
    WIN32_RAPI_STATE& s = *m_pState;
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::mutex> lock(s.csStart);
        // The library's uninit runs whether or not a start is recorded, and its result is what
        // this call returns.
        hr = s.pfnUninit();
        s.bStarted = false;
    }
    EndInitWait();
    return static_cast<LONG>(hr);
}

CE_HANDLE CWin32RemoteApi::CeCreateFile(const char* pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation,
                                        DWORD dwAttributes)
{
    if (Unavailable())
        return CE_INVALID_HANDLE;
    HANDLE hFile = m_pState->pfnCreateFile(Utf8ToWide(pszName).c_str(), dwAccess, dwShare, nullptr, dwCreation,
                                           dwAttributes, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        SetLastErrorCode(GetLastError());
        return CE_INVALID_HANDLE;
    }
    return reinterpret_cast<CE_HANDLE>(hFile);
}

bool CWin32RemoteApi::CeWriteFile(CE_HANDLE hFile, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    // Zeroed first, so every failure reports nothing written, an unavailable library included.
    if (pdwWritten != nullptr)
        *pdwWritten = 0;
    if (Unavailable())
        return false;
    WIN_DWORD dwWritten = 0;
    BOOL bOk = m_pState->pfnWriteFile(HandleOf(hFile), pBuf, dwLen, &dwWritten, nullptr);
    if (pdwWritten != nullptr)
        *pdwWritten = dwWritten;
    if (!bOk)
        SetLastErrorCode(GetLastError());
    return bOk != FALSE;
}

bool CWin32RemoteApi::CeCloseHandle(CE_HANDLE hFile)
{
    if (Unavailable())
        return false;
    if (!m_pState->pfnCloseHandle(HandleOf(hFile)))
    {
        SetLastErrorCode(GetLastError());
        return false;
    }
    return true;
}

bool CWin32RemoteApi::CeCreateProcess(const char* pszImageName, const char* pszCommandLine)
{
    if (Unavailable())
        return false;
    std::wstring strImage = Utf8ToWide(pszImageName);
    std::wstring strCommandLine = Utf8ToWide(pszCommandLine);
    // The handset's process record is received and not used further.
    PROCESS_INFORMATION processInfo{};
    // A null command line stays null instead of becoming an empty wide string.
    BOOL bOk = m_pState->pfnCreateProcess(strImage.c_str(), pszCommandLine != nullptr ? strCommandLine.c_str() : nullptr,
                                          nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &processInfo);
    if (!bOk)
        SetLastErrorCode(GetLastError());
    return bOk != FALSE;
}

LONG CWin32RemoteApi::CeRegOpenKeyEx(CE_HKEY hRoot, const char* pszSubKey, CE_HKEY* phKey)
{
    // Zeroed first, so any failure leaves no key.
    if (phKey != nullptr)
        *phKey = 0;
    // The registry calls return the plain error code, as the registry functions do, not the
    // HRESULT that the connection calls return.
    if (Unavailable())
        return static_cast<LONG>(m_pState->dwLoadError);
    HKEY hKey = nullptr;
    WIN_LONG lResult = m_pState->pfnRegOpenKeyEx(KeyOf(hRoot), Utf8ToWide(pszSubKey).c_str(), 0, 0, &hKey);
    if (lResult == ERROR_SUCCESS && phKey != nullptr)
        *phKey = reinterpret_cast<CE_HKEY>(hKey);
    if (lResult != ERROR_SUCCESS)
        SetLastErrorCode(static_cast<DWORD>(lResult));
    return static_cast<LONG>(lResult);
}

LONG CWin32RemoteApi::CeRegQueryValueEx(CE_HKEY hKey, const char* pszValueName, DWORD* pdwType, BYTE* pData,
                                        DWORD* pcbData)
{
    if (Unavailable())
        return static_cast<LONG>(m_pState->dwLoadError);
    WIN_DWORD dwType = 0;
    // The size goes in and comes back out through the library's own DWORD type, and the value type
    // is asked for only when the caller wants it.
    WIN_DWORD dwSize = pcbData != nullptr ? *pcbData : 0;
    WIN_LONG lResult = m_pState->pfnRegQueryValueEx(KeyOf(hKey), Utf8ToWide(pszValueName).c_str(), nullptr,
                                                    pdwType != nullptr ? &dwType : nullptr, pData,
                                                    pcbData != nullptr ? &dwSize : nullptr);
    if (pdwType != nullptr)
        *pdwType = dwType;
    if (pcbData != nullptr)
        *pcbData = dwSize;
    if (lResult != ERROR_SUCCESS)
        SetLastErrorCode(static_cast<DWORD>(lResult));
    return static_cast<LONG>(lResult);
}

LONG CWin32RemoteApi::CeRegCloseKey(CE_HKEY hKey)
{
    if (Unavailable())
        return static_cast<LONG>(m_pState->dwLoadError);
    WIN_LONG lResult = m_pState->pfnRegCloseKey(KeyOf(hKey));
    if (lResult != ERROR_SUCCESS)
        SetLastErrorCode(static_cast<DWORD>(lResult));
    return static_cast<LONG>(lResult);
}
