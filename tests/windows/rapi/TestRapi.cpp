// The test "rapi.dll": each documented function converts its arguments to the
// project's terms and forwards them to one CSimRemoteApi, the virtual handset's
// remote-API side. A library's functions have no context, so the handset is the
// library's own.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "common/LastError.h"
#include "sim/desk/SimRemoteApi.h"
#include "platform/win32/RapiDeclarations.h"
#include "platform/win32/Win32Text.h"
#include "testsupport/win32/TestRapiExports.h"

namespace
{
struct TEST_HANDSET
{
    // Guards the handset record's data; the signalling state below uses csSignal instead.
    std::mutex cs;
    std::unique_ptr<CSimRemoteApi> pApi = std::make_unique<CSimRemoteApi>();
    // Zero means a ready connection signals the caller's event at once; any other value is how
    // long the signaller thread waits before signalling.
    WIN_DWORD dwConnectDelayMs = 0;
    // The thread that signals a delayed connection, and its stop.
    std::thread Signaller;
    std::mutex csSignal;
    std::condition_variable cvSignal;
    bool bStopSignal = false;

    // A start that no test ended is left to the process's end.
    ~TEST_HANDSET()
    {
        // Destroying a joinable std::thread calls std::terminate, so a signaller still waiting
        // when the static record is destroyed is detached instead.
        if (Signaller.joinable())
            Signaller.detach();
    }
};

TEST_HANDSET& Handset()
{
    // A function-local static is built on first use, and C++ makes that first build thread-safe;
    // every export and the signaller thread reach the one handset through it.
    static TEST_HANDSET s_Handset;
    return s_Handset;
}

CSimRemoteApi& Api()
{
    return *Handset().pApi;
}

void StopSignaller()
{
    TEST_HANDSET& h = Handset();
    {
        std::lock_guard<std::mutex> lock(h.csSignal);
        h.bStopSignal = true;
    }
    h.cvSignal.notify_all();
    // The stop flag is set under csSignal before the notify, so a signaller that has not yet begun
    // waiting still sees it through its predicate and returns without signalling.
    if (h.Signaller.joinable())
        h.Signaller.join();
    // Cleared only after the join, so the old thread has already read it and the next signaller
    // starts unstopped.
    h.bStopSignal = false;
}

// The project's last error as the system's, for the caller's GetLastError.
void PassLastError()
{
    SetLastError(GetLastErrorCode());
}

HKEY HkeyOf(CE_HKEY hKey)
{
    return reinterpret_cast<HKEY>(hKey);
}

// The desktop's form of the handset's root key (sign-extended) back to ours.
CE_HKEY CeKeyOf(HKEY hKey)
{
    // Widened first: on 32-bit Windows every handle value is in that range.
    int64_t llKey = reinterpret_cast<intptr_t>(hKey);
    // On 64-bit Windows a predefined root key arrives sign-extended. For example,
    // 0xFFFFFFFF80000002 reads as -0x7FFFFFFE, lies in range, and is cut to the 32-bit value
    // 0x80000002. Other values pass through unchanged.
    if (llKey < 0 && llKey >= -0x80000000LL)
        return static_cast<CE_HKEY>(static_cast<uint32_t>(llKey));
    return static_cast<CE_HKEY>(llKey);
}
}

extern "C" {

HRESULT WINAPI CeRapiInitEx(RAPI_INIT_RECORD* pRapiInit)
{
    if (pRapiInit == nullptr || pRapiInit->cbSize != sizeof(RAPI_INIT_RECORD) || pRapiInit->heRapiInit == nullptr)
        return E_INVALIDARG;
    // Any earlier delayed signaller is joined first, because assigning a new thread to the
    // still-joinable Signaller below would call std::terminate.
    StopSignaller();
    CEvent simEvent(true, false);
    RAPIINIT simInit{.cbSize = 12, .heRapiInit = &simEvent, .hrRapiInit = -1};
    // The simulation reports readiness through its own event. That event is only copied onto the
    // caller's Win32 event below.
    LONG lResult = Api().CeRapiInitEx(&simInit);
    if (lResult != 0)
    {
        PassLastError();
        // A non-zero simulation result is handed back as the HRESULT itself, with the project's
        // last error copied into the system's.
        return static_cast<HRESULT>(lResult);
    }
    // Only a ready connection signals; abandoned or failed waits have no Win32 form.
    if (simEvent.IsSignalled())
    {
        TEST_HANDSET& h = Handset();
        HANDLE hEvent = pRapiInit->heRapiInit;
        WIN_DWORD dwDelayMs = h.dwConnectDelayMs;
        if (dwDelayMs == 0)
        {
            pRapiInit->hrRapiInit = S_OK;
            SetEvent(hEvent);
        }
        else
        {
            // The thread keeps the caller's record and event pointers and writes to them after
            // this call returns. CeRapiUninit, Reset or the next start stops it through
            // StopSignaller.
            h.Signaller = std::thread([pRapiInit, hEvent, dwDelayMs] {
                TEST_HANDSET& handset = Handset();
                std::unique_lock<std::mutex> lock(handset.csSignal);
                // wait_for with a predicate returns true when stopped, ending the thread
                // untouched; on timeout it returns false and the connection is signalled.
                if (handset.cvSignal.wait_for(lock, std::chrono::milliseconds(dwDelayMs),
                                              [&handset] { return handset.bStopSignal; }))
                    return;
                pRapiInit->hrRapiInit = S_OK;
                SetEvent(hEvent);
            });
        }
    }
    return S_OK;
}

HRESULT WINAPI CeRapiUninit()
{
    // A start still under way is cancelled: the caller's event is not touched after this.
    StopSignaller();
    return static_cast<HRESULT>(Api().CeRapiUninit());
}

HANDLE WINAPI CeCreateFile(LPCWSTR lpFileName, WIN_DWORD dwDesiredAccess, WIN_DWORD dwShareMode,
                           LPSECURITY_ATTRIBUTES, WIN_DWORD dwCreationDisposition, WIN_DWORD dwFlagsAndAttributes,
                           HANDLE)
{
    CE_HANDLE hFile = Api().CeCreateFile(WideToUtf8(lpFileName).c_str(), dwDesiredAccess, dwShareMode,
                                         dwCreationDisposition, dwFlagsAndAttributes);
    // A failed open follows the Win32 convention: INVALID_HANDLE_VALUE, with the reason in
    // GetLastError.
    if (hFile == CE_INVALID_HANDLE)
    {
        PassLastError();
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(hFile);
}

BOOL WINAPI CeWriteFile(HANDLE hFile, LPCVOID lpBuffer, WIN_DWORD nNumberOfBytesToWrite,
                        LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED)
{
    DWORD dwWritten = 0;
    bool bOk = Api().CeWriteFile(reinterpret_cast<CE_HANDLE>(hFile), static_cast<const BYTE*>(lpBuffer),
                                 nNumberOfBytesToWrite, &dwWritten);
    // The written count is stored whether or not the write succeeded.
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = dwWritten;
    if (!bOk)
        PassLastError();
    return bOk ? TRUE : FALSE;
}

BOOL WINAPI CeCloseHandle(HANDLE hObject)
{
    bool bOk = Api().CeCloseHandle(reinterpret_cast<CE_HANDLE>(hObject));
    if (!bOk)
        PassLastError();
    return bOk ? TRUE : FALSE;
}

BOOL WINAPI CeCreateProcess(LPCWSTR lpApplicationName, LPCWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                            LPSECURITY_ATTRIBUTES, BOOL, WIN_DWORD, LPVOID, LPWSTR, LPSTARTUPINFOW,
                            LPPROCESS_INFORMATION lpProcessInformation)
{
    std::string strCommandLine = WideToUtf8(lpCommandLine);
    // A null command line stays null for the simulation rather than becoming an empty text.
    bool bOk = Api().CeCreateProcess(WideToUtf8(lpApplicationName).c_str(),
                                     lpCommandLine != nullptr ? strCommandLine.c_str() : nullptr);
    // No real process or thread exists, so the caller always gets zeroed handles and ids.
    if (lpProcessInformation != nullptr)
        *lpProcessInformation = PROCESS_INFORMATION{};
    if (!bOk)
        PassLastError();
    return bOk ? TRUE : FALSE;
}

WIN_LONG WINAPI CeRegOpenKeyEx(HKEY hKey, LPCWSTR lpszSubKey, WIN_DWORD, REGSAM, PHKEY phkResult)
{
    CE_HKEY hOpened = 0;
    LONG lResult = Api().CeRegOpenKeyEx(CeKeyOf(hKey), WideToUtf8(lpszSubKey).c_str(), &hOpened);
    // The out key is written even when the open fails, holding whatever the simulation left in
    // hOpened (zero unless it set one).
    if (phkResult != nullptr)
        *phkResult = HkeyOf(hOpened);
    return lResult;
}

WIN_LONG WINAPI CeRegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                  LPDWORD lpcbData)
{
    DWORD dwType = 0;
    // The size is in-out: the caller's capacity goes in, and the simulation's byte count comes
    // back through the same pointer.
    DWORD dwSize = lpcbData != nullptr ? *lpcbData : 0;
    LONG lResult = Api().CeRegQueryValueEx(CeKeyOf(hKey), WideToUtf8(lpValueName).c_str(),
                                           lpType != nullptr ? &dwType : nullptr, lpData,
                                           lpcbData != nullptr ? &dwSize : nullptr);
    if (lpType != nullptr)
        *lpType = dwType;
    if (lpcbData != nullptr)
        *lpcbData = dwSize;
    return lResult;
}

WIN_LONG WINAPI CeRegCloseKey(HKEY hKey)
{
    return Api().CeRegCloseKey(CeKeyOf(hKey));
}

// ---- Test-only functions ----

void WINAPI VuqTestRapi_Reset()
{
    StopSignaller();
    TEST_HANDSET& h = Handset();
    // Resetting stops the signaller first, so a delayed signal from an earlier test cannot reach
    // the new one. Then it swaps in a fresh simulation and clears the delay.
    h.pApi = std::make_unique<CSimRemoteApi>();
    h.dwConnectDelayMs = 0;
}

void WINAPI VuqTestRapi_SetConnectMode(int nMode)
{
    Api().SetConnectMode(nMode);
}

void WINAPI VuqTestRapi_SetConnectDelayMs(WIN_DWORD dwMs)
{
    Handset().dwConnectDelayMs = dwMs;
}

void WINAPI VuqTestRapi_PutFile(const char* pszName, const BYTE* pData, int nLen)
{
    Api().PutFile(pszName, std::vector<BYTE>(pData, pData + nLen));
}

int WINAPI VuqTestRapi_GetFile(const char* pszName, BYTE* pBuf, int nCapacity)
{
    // -1 marks a missing file, so it stays distinct from an empty file, which returns 0.
    if (!Api().HasFile(pszName))
        return -1;
    std::vector<BYTE> data = Api().GetFile(pszName);
    if (nCapacity > 0 && !data.empty())
        std::memcpy(pBuf, data.data(), std::min(data.size(), static_cast<size_t>(nCapacity)));
    // The full size is returned even when the buffer was smaller, so a caller can spot truncation
    // and ask again.
    return static_cast<int>(data.size());
}

void WINAPI VuqTestRapi_SetRegistryText(const char* pszValueName, const char* pszUtf8)
{
    Api().SetRegistryText(pszValueName, pszUtf8);
}

int WINAPI VuqTestRapi_Calls(char* pszBuf, int nCapacity)
{
    std::string strCalls;
    for (const std::string& strCall : Api().Calls())
        strCalls += strCall + "\n";
    if (nCapacity > 0)
    {
        // Room is kept for the terminator, so at most nCapacity-1 bytes are copied. For example,
        // 30 bytes of calls with nCapacity 16 copy 15 bytes and return 30.
        size_t nCopy = std::min(strCalls.size(), static_cast<size_t>(nCapacity) - 1);
        std::memcpy(pszBuf, strCalls.data(), nCopy);
        pszBuf[nCopy] = '\0';
    }
    return static_cast<int>(strCalls.size());
}

BOOL WINAPI VuqTestRapi_IsConnected()
{
    return Api().IsConnected() ? TRUE : FALSE;
}
}

// The library's functions have exactly the documented signatures the loader declares.
static_assert(std::is_same_v<decltype(&CeRapiInitEx), PFN_CE_RAPI_INIT_EX>);
static_assert(std::is_same_v<decltype(&CeRapiUninit), PFN_CE_RAPI_UNINIT>);
static_assert(std::is_same_v<decltype(&CeCreateFile), PFN_CE_CREATE_FILE>);
static_assert(std::is_same_v<decltype(&CeWriteFile), PFN_CE_WRITE_FILE>);
static_assert(std::is_same_v<decltype(&CeCloseHandle), PFN_CE_CLOSE_HANDLE>);
static_assert(std::is_same_v<decltype(&CeCreateProcess), PFN_CE_CREATE_PROCESS>);
static_assert(std::is_same_v<decltype(&CeRegOpenKeyEx), PFN_CE_REG_OPEN_KEY_EX>);
static_assert(std::is_same_v<decltype(&CeRegQueryValueEx), PFN_CE_REG_QUERY_VALUE_EX>);
static_assert(std::is_same_v<decltype(&CeRegCloseKey), PFN_CE_REG_CLOSE_KEY>);
static_assert(std::is_same_v<decltype(&VuqTestRapi_Calls), PFN_VUQ_TEST_RAPI_CALLS>);
