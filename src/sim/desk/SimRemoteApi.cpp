/*
 * Simulates the device side of the remote connection: a connection that can succeed, fail, be
 * abandoned, break or arrive after a delay, a flat set of files, one registry key of device
 * values, and process starts. CSimRemoteApi keeps its state behind m_csState; set-up methods
 * change behaviour and expose counts and the call record, while the remote-API methods mostly
 * check the connection first. A delayed connection is finished by a worker thread that sets the
 * caller's event once the injected clock passes the delay. CSimAgentStart, hooked to the agent
 * program's start, waits until the host's sync link is released and then enters the downloader.
 */
#include "sim/desk/SimRemoteApi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/LastError.h"
#include "sim/desk/SimHost.h"

namespace
{
constexpr char AGENT_PROGRAM[] = "tessik_console.exe";

std::string Lower(const char* pszText)
{
    std::string strText = pszText != nullptr ? pszText : "";
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

std::string BaseNameOf(const std::string& strPath)
{
    size_t nSep = strPath.find_last_of("\\/");
    return nSep == std::string::npos ? strPath : strPath.substr(nSep + 1);
}

// UTF-8 to UTF-16LE bytes with a terminating NUL character. Bytes that do not form
// a character become U+FFFD.
std::vector<BYTE> ToUtf16Le(const char* pszUtf8)
{
    std::vector<BYTE> data;
    auto put = [&data](DWORD dwUnit) {
        data.push_back(static_cast<BYTE>(dwUnit));
        data.push_back(static_cast<BYTE>(dwUnit >> 8));
    };
    const auto* p = reinterpret_cast<const unsigned char*>(pszUtf8);
    while (*p != 0)
    {
        // A byte fitting no lead pattern, such as a lone continuation byte, keeps 0xFFFD and
        // consumes only itself.
        DWORD dwCode = 0xFFFD;
        int nMore = 0;
        if (*p < 0x80)
            dwCode = *p;
        else if ((*p & 0xE0) == 0xC0)
        {
            // The bytes C3 A9 start from C3 & 0x1F = 0x03 and become (0x03 << 6) | 0x29 = U+00E9.
            dwCode = *p & 0x1F;
            nMore = 1;
        }
        else if ((*p & 0xF0) == 0xE0)
        {
            dwCode = *p & 0x0F;
            nMore = 2;
        }
        else if ((*p & 0xF8) == 0xF0)
        {
            dwCode = *p & 0x07;
            nMore = 3;
        }
        ++p;
        for (int i = 0; i < nMore; ++i, ++p)
        {
            // A terminating NUL also fails this test, so a cut-off sequence never reads past the
            // end; the failing byte is not consumed and is read again as a lead byte.
            if ((*p & 0xC0) != 0x80)
            {
                dwCode = 0xFFFD;
                break;
            }
            dwCode = (dwCode << 6) | (*p & 0x3F);
        }
        // Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (dwCode >= 0x10000 && dwCode <= 0x10FFFF)
        {
            dwCode -= 0x10000;
            put(0xD800 + (dwCode >> 10));
            put(0xDC00 + (dwCode & 0x3FF));
        }
        else
            put(dwCode > 0x10FFFF ? 0xFFFD : dwCode);
    }
    // The NUL is two zero bytes, so "5.1" becomes 8 bytes.
    put(0);
    return data;
}
}

CSimRemoteApi::CSimRemoteApi()
{
    SetRegistryText(SIM_ROM_VERSION_VALUE, SIM_DEFAULT_ROM_VERSION);
    SetRegistryText(SIM_GSM_VERSION_VALUE, SIM_DEFAULT_GSM_VERSION);
}

CSimRemoteApi::~CSimRemoteApi()
{
    {
        std::lock_guard<std::mutex> lock(m_csState);
        // With the pending event cleared under the lock, the worker can no longer set it; the flag
        // ends its loop.
        m_bStopDelay = true;
        m_pPendingEvent = nullptr;
    }
    // Both wakes are needed: the condition variable for a worker with nothing pending, the wake
    // event for one waiting on the clock.
    m_cvDelay.notify_all();
    m_DelayWake.Set();
    if (m_DelayThread.joinable())
        m_DelayThread.join();
}

void CSimRemoteApi::SetConnectDelay(IClock* pClock, DWORD dwMs)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_pDelayClock = pClock;
    m_dwConnectDelayMs = dwMs;
}

// Sets the pending connection's event once its delay has passed on the clock; a
// disconnect or a newer start in between is seen at every wake.
void CSimRemoteApi::RunDelayedConnect()
{
    std::unique_lock<std::mutex> lock(m_csState);
    while (!m_bStopDelay)
    {
        if (m_pPendingEvent == nullptr)
        {
            m_cvDelay.wait(lock);
            continue;
        }
        // DWORD subtraction survives a tick wrap: started at 4294967290 and now at 10, 16 ms have
        // passed.
        DWORD dwElapsed = m_pDelayClock->GetTickCount() - m_dwPendingStart;
        if (dwElapsed >= m_dwConnectDelayMs)
        {
            m_bConnected = true;
            // The caller's event may live on the stack of a waiter that returns as soon
            // as it sees the signal: the waiters are woken under the event's lock, so
            // this thread is done with the event before one of them can destroy it.
            m_pPendingEvent->SetUnderLock();
            m_pPendingEvent = nullptr;
            continue;
        }
        // Copied before unlocking, since SetConnectDelay may replace the clock during the wait.
        IClock* pClock = m_pDelayClock;
        DWORD dwLeft = m_dwConnectDelayMs - dwElapsed;
        lock.unlock();
        // Returns after the remaining time or when m_DelayWake is set by a new start or shutdown;
        // the loop then rechecks everything under the lock.
        pClock->WaitForEvent(m_DelayWake, dwLeft);
        lock.lock();
    }
}

// ---- Set-up and inspection ----

void CSimRemoteApi::SetConnectMode(int nMode)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nConnectMode = nMode;
}

bool CSimRemoteApi::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_bConnected;
}

int CSimRemoteApi::CountConnects()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nConnects;
}

int CSimRemoteApi::CountDisconnects()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nDisconnects;
}

void CSimRemoteApi::PutFile(const char* pszName, const std::vector<BYTE>& data)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Files[Lower(pszName)] = {pszName, data};
}

bool CSimRemoteApi::HasFile(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Files.count(Lower(pszName)) != 0;
}

std::vector<BYTE> CSimRemoteApi::GetFile(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_csState);
    auto it = m_Files.find(Lower(pszName));
    return it != m_Files.end() ? it->second.data : std::vector<BYTE>();
}

void CSimRemoteApi::SetCreateFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bCreateFails = bFails;
}

void CSimRemoteApi::SetWriteFailsAt(int nWrite)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Counts from now: with 3 writes done, SetWriteFailsAt(2) makes the fifth write fail; 0 or
    // less turns it off.
    m_nFailWriteAt = nWrite > 0 ? m_nWrites + nWrite : 0;
}

void CSimRemoteApi::SetShortWriteAt(int nWrite, DWORD dwBytes)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Counted like SetWriteFailsAt; the chosen write stores at most dwBytes.
    m_nShortWriteAt = nWrite > 0 ? m_nWrites + nWrite : 0;
    m_dwShortWriteBytes = dwBytes;
}

int CSimRemoteApi::CountWrites()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nWrites;
}

void CSimRemoteApi::SetRegistryText(const char* pszValueName, const char* pszUtf8)
{
    SetRegistryRaw(pszValueName, CE_REG_SZ, ToUtf16Le(pszUtf8));
}

void CSimRemoteApi::SetRegistryRaw(const char* pszValueName, DWORD dwType, const std::vector<BYTE>& data)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Values[Lower(pszValueName)] = {dwType, data};
}

void CSimRemoteApi::RemoveRegistryValue(const char* pszValueName)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Values.erase(Lower(pszValueName));
}

void CSimRemoteApi::SetDeviceInfoKeyPresent(bool bPresent)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bDeviceInfoKey = bPresent;
}

void CSimRemoteApi::SetAgentStartHook(std::function<void()> fnHook)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_fnAgentStart = std::move(fnHook);
}

void CSimRemoteApi::SetCreateProcessFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_bCreateProcessFails = bFails;
}

std::vector<std::string> CSimRemoteApi::StartedPrograms()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Started;
}

std::vector<std::string> CSimRemoteApi::Calls()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Calls;
}

void CSimRemoteApi::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Calls.clear();
}

void CSimRemoteApi::Record(const std::string& strCall)
{
    m_Calls.push_back(strCall);
}

// ---- IRemoteApi ----

LONG CSimRemoteApi::CeRapiInitEx(RAPIINIT* pInit)
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record("CeRapiInitEx");
    // Counted and recorded even when the start then fails.
    ++m_nConnects;
    // The start record has the desktop's 32-bit layout: 12 bytes.
    if (pInit == nullptr || pInit->cbSize != 12 || pInit->heRapiInit == nullptr ||
        m_nConnectMode == SIM_CONNECT_FAIL)
    {
        SetLastErrorCondition(std::errc::connection_refused);
        return SIM_CE_CONNECT_FAILED;
    }
    // The event is touched only here, never later: the caller owns it and may
    // destroy it as soon as its wait is over.
    switch (m_nConnectMode)
    {
    // Abandoned and wait-failed modes leave m_bConnected false, so later calls see no connection.
    case SIM_CONNECT_READY:
        m_bConnected = true;
        pInit->hrRapiInit = 0;
        pInit->heRapiInit->Set();
        break;
    case SIM_CONNECT_ABANDONED:
        pInit->heRapiInit->Abandon();
        break;
    case SIM_CONNECT_WAIT_FAILED:
        pInit->heRapiInit->Break();
        break;
    case SIM_CONNECT_DELAYED:
        // Without a delay clock the event is never signalled.
        if (m_pDelayClock == nullptr)
            break;
        // A newer start replaces any pending event and restarts the delay from the current tick.
        m_pPendingEvent = pInit->heRapiInit;
        m_dwPendingStart = m_pDelayClock->GetTickCount();
        // The worker starts on the first delayed start and runs until the destructor.
        if (!m_DelayThread.joinable())
            m_DelayThread = std::thread([this] { RunDelayedConnect(); });
        m_cvDelay.notify_all();
        m_DelayWake.Set();
        break;
    default:
        break;
    }
    return 0;
}

LONG CSimRemoteApi::CeRapiUninit()
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record("CeRapiUninit");
    ++m_nDisconnects;
    m_bConnected = false;
    // A pending delayed connection is dropped, so its event is never set, and every file and key
    // handle is forgotten.
    m_pPendingEvent = nullptr;
    m_OpenFiles.clear();
    m_OpenKeys.clear();
    return 0;
}

CE_HANDLE CSimRemoteApi::CeCreateFile(const char* pszName, DWORD dwAccess, DWORD, DWORD dwCreation, DWORD)
{
    constexpr DWORD CE_CREATE_NEW = 1;
    constexpr DWORD CE_OPEN_EXISTING = 3;
    constexpr DWORD CE_TRUNCATE_EXISTING = 5;
    std::lock_guard<std::mutex> lock(m_csState);
    Record(std::string("CeCreateFile ") + pszName + " " + std::to_string(dwCreation));
    if (!m_bConnected || m_bCreateFails)
    {
        SetLastErrorCode(m_bConnected ? EACCES : ENOTCONN);
        return CE_INVALID_HANDLE;
    }
    std::string strKey = Lower(pszName);
    auto it = m_Files.find(strKey);
    bool bExists = it != m_Files.end();
    // CE_CREATE_NEW needs the file absent; open-existing and truncate-existing need it present;
    // other dispositions accept either.
    if ((dwCreation == CE_CREATE_NEW && bExists) ||
        ((dwCreation == CE_OPEN_EXISTING || dwCreation == CE_TRUNCATE_EXISTING) && !bExists))
    {
        SetLastErrorCode(bExists ? EEXIST : ENOENT);
        return CE_INVALID_HANDLE;
    }
    // A new file is keyed by lower-cased name but keeps the name as given; create-always and
    // truncate-existing empty an existing file, others keep its bytes.
    if (!bExists)
        m_Files[strKey] = {pszName, {}};
    else if (dwCreation == CE_CREATE_ALWAYS || dwCreation == CE_TRUNCATE_EXISTING)
        it->second.data.clear();
    CE_HANDLE hFile = m_hNextFile++;
    // Each handle writes from position 0 and may write only when dwAccess had CE_GENERIC_WRITE.
    m_OpenFiles[hFile] = {strKey, 0, (dwAccess & CE_GENERIC_WRITE) != 0};
    return hFile;
}

bool CSimRemoteApi::CeWriteFile(CE_HANDLE hFile, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record("CeWriteFile " + std::to_string(dwLen));
    *pdwWritten = 0;
    auto it = m_OpenFiles.find(hFile);
    if (!m_bConnected || it == m_OpenFiles.end() || !it->second.bWrite)
    {
        SetLastErrorCode(m_bConnected ? EBADF : ENOTCONN);
        return false;
    }
    // Counted before the fault checks, so a failing write still counts and write numbers line up
    // with SetWriteFailsAt.
    ++m_nWrites;
    if (m_nWrites == m_nFailWriteAt)
    {
        SetLastErrorCondition(std::errc::io_error);
        return false;
    }
    // A short write of 100 bytes with a limit of 30 stores and reports 30, and the position
    // advances by 30.
    DWORD dwStore = m_nWrites == m_nShortWriteAt ? std::min(dwLen, m_dwShortWriteBytes) : dwLen;
    std::vector<BYTE>& data = m_Files[it->second.strKey].data;
    size_t nEnd = it->second.nPos + dwStore;
    // Writing past the end grows the file, zero-filling any gap before the handle's position.
    if (data.size() < nEnd)
        data.resize(nEnd);
    if (dwStore > 0)
        std::memcpy(data.data() + it->second.nPos, pBuf, dwStore);
    it->second.nPos = nEnd;
    *pdwWritten = dwStore;
    return true;
}

bool CSimRemoteApi::CeCloseHandle(CE_HANDLE hFile)
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record("CeCloseHandle");
    // Closing needs no connection; only an unknown handle fails.
    if (m_OpenFiles.erase(hFile) == 0)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    return true;
}

bool CSimRemoteApi::CeCreateProcess(const char* pszImageName, const char* pszCommandLine)
{
    std::function<void()> fnHook;
    {
        std::lock_guard<std::mutex> lock(m_csState);
        Record(std::string("CeCreateProcess ") + pszImageName +
               (pszCommandLine != nullptr ? std::string(" ") + pszCommandLine : std::string()));
        if (!m_bConnected || m_bCreateProcessFails)
        {
            SetLastErrorCode(m_bConnected ? EACCES : ENOTCONN);
            return false;
        }
        // The image must be a device file, put there by PutFile or CeCreateFile.
        if (m_Files.count(Lower(pszImageName)) == 0)
        {
            SetLastErrorCondition(std::errc::no_such_file_or_directory);
            return false;
        }
        m_Started.push_back(pszImageName);
        // Only the base name is compared, without case, so the agent program in any folder
        // triggers the hook.
        if (Lower(BaseNameOf(pszImageName).c_str()) == AGENT_PROGRAM)
            fnHook = m_fnAgentStart;
    }
    // The copied hook runs after the lock is released, so a hook calling back into this object
    // does not block on the non-recursive m_csState.
    if (fnHook)
        fnHook();
    return true;
}

LONG CSimRemoteApi::CeRegOpenKeyEx(CE_HKEY hRoot, const char* pszSubKey, CE_HKEY* phKey)
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record(std::string("CeRegOpenKeyEx ") + pszSubKey);
    *phKey = 0;
    if (!m_bConnected)
        return SIM_CE_ERROR_NOT_CONNECTED;
    // Only the device-info key under the local-machine root opens, and only while marked present;
    // every handle reads the same m_Values.
    if (hRoot != CE_HKEY_LOCAL_MACHINE || !m_bDeviceInfoKey || Lower(pszSubKey) != Lower(SIM_DEVICE_INFO_KEY))
        return SIM_CE_ERROR_FILE_NOT_FOUND;
    *phKey = m_hNextKey++;
    m_OpenKeys[*phKey] = true;
    return CE_ERROR_SUCCESS;
}

LONG CSimRemoteApi::CeRegQueryValueEx(CE_HKEY hKey, const char* pszValueName, DWORD* pdwType, BYTE* pData,
                                      DWORD* pcbData)
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record(std::string("CeRegQueryValueEx ") + pszValueName);
    if (!m_bConnected)
        return SIM_CE_ERROR_NOT_CONNECTED;
    if (m_OpenKeys.count(hKey) == 0)
        return SIM_CE_ERROR_INVALID_HANDLE;
    auto it = m_Values.find(Lower(pszValueName));
    if (it == m_Values.end())
        return SIM_CE_ERROR_FILE_NOT_FOUND;
    DWORD dwSize = static_cast<DWORD>(it->second.data.size());
    if (pdwType != nullptr)
        *pdwType = it->second.dwType;
    if (pcbData == nullptr)
        return pData == nullptr ? CE_ERROR_SUCCESS : SIM_CE_ERROR_INVALID_HANDLE;
    // A short buffer gets the needed size back: the 8 bytes of "5.1" against *pcbData of 6 return
    // MORE_DATA with *pcbData set to 8. A null buffer only reports the size.
    if (pData != nullptr && *pcbData < dwSize)
    {
        *pcbData = dwSize;
        return SIM_CE_ERROR_MORE_DATA;
    }
    if (pData != nullptr && dwSize > 0)
        std::memcpy(pData, it->second.data.data(), dwSize);
    *pcbData = dwSize;
    return CE_ERROR_SUCCESS;
}

LONG CSimRemoteApi::CeRegCloseKey(CE_HKEY hKey)
{
    std::lock_guard<std::mutex> lock(m_csState);
    Record("CeRegCloseKey");
    return m_OpenKeys.erase(hKey) != 0 ? CE_ERROR_SUCCESS : SIM_CE_ERROR_INVALID_HANDLE;
}

// ---- CSimAgentStart ----

CSimAgentStart::CSimAgentStart(CSimHost* pHost, IClock* pClock, std::function<void()> fnEnterDownloader,
                               DWORD dwPollMs)
    : m_pHost(pHost), m_pClock(pClock), m_fnEnterDownloader(std::move(fnEnterDownloader)), m_dwPollMs(dwPollMs)
{
}

CSimAgentStart::~CSimAgentStart()
{
    // Set before taking m_csThread, so a running Run leaves its poll loop and a concurrent Start
    // starts nothing new.
    m_bStop = true;
    std::lock_guard<std::mutex> lock(m_csThread);
    // Joining under m_csThread keeps Start from replacing m_Thread during the join.
    JoinThread();
}

void CSimAgentStart::JoinThread()
{
    if (m_pClock != nullptr)
        JoinClockThread(*m_pClock, m_Thread);
    else if (m_Thread.joinable())
        m_Thread.join();
}

std::function<void()> CSimAgentStart::Hook()
{
    // The hook captures this, so this object must outlive every holder of the hook.
    return [this] { Start(); };
}

void CSimAgentStart::Start()
{
    std::lock_guard<std::mutex> lock(m_csThread);
    // Starts while a wait runs, or after shutdown, are dropped, so repeated agent starts enter the
    // downloader once per wait.
    if (m_bWaiting || m_bStop)
        return;
    // m_bWaiting is false, so any previous Run has finished or is ending; its thread is joined
    // before m_Thread is reused.
    JoinThread();
    m_bWaiting = true;
    if (m_pClock != nullptr)
        m_Thread = StartClockThread(*m_pClock, [this] { Run(); });
    else
        m_Thread = std::thread(&CSimAgentStart::Run, this);
}

bool CSimAgentStart::WaitEntered(DWORD dwRealMs)
{
    // Waits in real time, not on the injected clock.
    return m_Entered.WaitReal(std::chrono::milliseconds(dwRealMs), false) == EVENT_SIGNALLED;
}

void CSimAgentStart::Run()
{
    // Polls in clock time while the host reports the sync link held; a null host skips the wait.
    while (!m_bStop && m_pHost != nullptr && m_pHost->IsSyncLinkHeld())
        m_pClock->Sleep(m_dwPollMs);
    // The downloader is entered and m_Entered set only if no shutdown came first.
    if (!m_bStop)
    {
        if (m_fnEnterDownloader)
            m_fnEnterDownloader();
        m_Entered.Set();
    }
    // Cleared last, so Start ignores new requests until the entry is done.
    m_bWaiting = false;
}
