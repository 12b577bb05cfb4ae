// The desktop's remote API to the handset on Windows: "rapi.dll" of the desktop's
// sync software, loaded by its full path when the object is made, from the first of
// the folders the program names that has it (RemoteApiFolders: the system folder,
// then the sync manager's; never the program's own folder or the current
// directory), and its nine functions resolved by name. Our names are UTF-8 and go to the library as UTF-16; the handset's root
// keys take the system's form of them.
//
// The connection start hands the library a Win32 event of our own. A small thread
// waits on it and sets the caller's CEvent once the library signals it, copying
// the record's result; CeRapiUninit (or a new start, or the object's end) ends that
// thread before it returns, so the caller's event and record are never touched
// after the caller has ended the connection.
//
// A PC without the library, or with one that lacks a function, behaves as one
// whose handset is not connected: the start fails with a failure result and every
// other call fails, with the loader's error as the thread's last error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/RemoteApi.h"

struct WIN32_RAPI_STATE;

class CWin32RemoteApi : public IRemoteApi
{
public:
    // folders: where "rapi.dll" is looked for, in this order, each a full path,
    // UTF-8 (the programs give RemoteApiFolders; tests the folder of their test
    // library).
    explicit CWin32RemoteApi(const std::vector<std::string>& folders);
    ~CWin32RemoteApi() override;
    CWin32RemoteApi(const CWin32RemoteApi&) = delete;
    CWin32RemoteApi& operator=(const CWin32RemoteApi&) = delete;

    // True when the library loaded and offers all nine functions.
    bool IsAvailable() const;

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
    bool Unavailable();
    void EndInitWait();

    std::unique_ptr<WIN32_RAPI_STATE> m_pState;
};

// The folders "rapi.dll" is taken from: the system folder, where the sync software
// of Windows XP places it, then the folder of the sync manager itself
// (pszSyncManagerPath: its path as the registry names it; null, empty or not a full
// path: none), where later sync software keeps it.
std::vector<std::string> RemoteApiFolders(const char* pszSyncManagerPath);
