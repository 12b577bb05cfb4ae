// The remote API of the tests. On its own it is a hand-written handset: a
// connection that is ready, times out, is abandoned, fails to start or whose wait
// breaks, and a file store that honours create-always and open-always. Given
// another remote API it passes every call through to that one instead. Either way
// it counts the connection starts and can limit how many succeed: once the limit is
// used up, every connection fails as with a handset whose sync link went away.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/RemoteApi.h"

enum FAKE_CONNECT
{
    FAKE_CONNECT_READY,
    FAKE_CONNECT_SILENT,      // the event is never set
    FAKE_CONNECT_ABANDONED,
    FAKE_CONNECT_BROKEN,      // the wait fails
    FAKE_CONNECT_REFUSED,     // CeRapiInitEx fails
};

// What CeRapiInitEx returns for a connection that cannot start.
constexpr LONG FAKE_CONNECT_FAILED = static_cast<LONG>(0x80004005u);

class CFakeRemoteApi : public IRemoteApi
{
public:
    // The hand-written handset.
    CFakeRemoteApi() = default;
    // Every call passes through to rapi.
    explicit CFakeRemoteApi(IRemoteApi& rapi) : m_pInner(&rapi) {}

    // Connections that still succeed (-1: no limit).
    void SetConnectsLeft(int nConnects) { m_nConnectsLeft = nConnects; }

    // The hand-written handset's behaviour and what it saw.
    FAKE_CONNECT m_nConnect = FAKE_CONNECT_READY;
    int m_nFailWriteAt = -1;            // CeWriteFile call index that fails
    CE_HANDLE m_hCreateResult = 7;      // what CeCreateFile returns
    std::map<std::string, std::vector<BYTE>> m_Files;
    std::vector<DWORD> m_Creations;     // disposition of each CeCreateFile
    std::vector<DWORD> m_WriteSizes;
    std::vector<std::string> m_Processes;
    // Calls counted, passed through or not.
    int m_nInits = 0;
    int m_nUninits = 0;
    int m_nCloses = 0;

    LONG CeRapiInitEx(RAPIINIT* pInit) override;
    LONG CeRapiUninit() override;
    CE_HANDLE CeCreateFile(const char* pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation,
                           DWORD dwAttributes) override;
    bool CeWriteFile(CE_HANDLE hFile, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten) override;
    bool CeCloseHandle(CE_HANDLE hFile) override;
    bool CeCreateProcess(const char* pszImageName, const char* pszCommandLine) override;
    LONG CeRegOpenKeyEx(CE_HKEY hRoot, const char* pszSubKey, CE_HKEY* phKey) override;
    LONG CeRegQueryValueEx(CE_HKEY hKey, const char* pszValueName, DWORD* pdwType, BYTE* pData,
                           DWORD* pcbData) override;
    LONG CeRegCloseKey(CE_HKEY hKey) override;

private:
    IRemoteApi* m_pInner = nullptr;
    std::atomic<int> m_nConnectsLeft{-1};
    std::string m_strOpen;
    size_t m_nPos = 0;
};
