#include "ui/win32/WindowThreadCall.h"

#include <mutex>
#include <set>

namespace
{
const char CALL_MESSAGE_NAME[] = "VUQ.WindowThreadCall.9F1C2A7E";

// One call in flight: entered in the table by the sending thread for as long as its
// message is under way.
struct CALL_RECORD
{
    HWND hwnd;
    const std::function<void()>* pfnCall;
    DWORD dwSenderThreadId;
    bool bRan;
};

std::mutex& CallTableLock()
{
    static std::mutex s_csCalls;
    return s_csCalls;
}

std::set<CALL_RECORD*>& CallTable()
{
    static std::set<CALL_RECORD*> s_Calls;
    return s_Calls;
}

// The record behind lParam when it is a call in flight to hwnd from another thread
// that has not run yet; it is marked as run. Null for anything else.
CALL_RECORD* TakeCall(HWND hwnd, LPARAM lParam)
{
    CALL_RECORD* pCandidate = reinterpret_cast<CALL_RECORD*>(lParam);
    std::lock_guard<std::mutex> lock(CallTableLock());
    auto it = CallTable().find(pCandidate);
    if (it == CallTable().end())
        return nullptr;
    CALL_RECORD* pRecord = *it;
    if (pRecord->hwnd != hwnd || pRecord->bRan || pRecord->dwSenderThreadId == GetCurrentThreadId())
        return nullptr;
    pRecord->bRan = true;
    return pRecord;
}
}

void CWindowThreadCall::Attach(HWND hwnd)
{
    m_hWnd = hwnd;
    m_dwThreadId = GetCurrentThreadId();
}

void CWindowThreadCall::Run(const std::function<void()>& fnCall) const
{
    if (m_hWnd == nullptr || GetCurrentThreadId() == m_dwThreadId)
    {
        fnCall();
        return;
    }
    RunOn(m_hWnd, fnCall);
}

UINT CWindowThreadCall::Message()
{
    static const UINT s_uMessage = RegisterWindowMessageA(CALL_MESSAGE_NAME);
    return s_uMessage;
}

bool CWindowThreadCall::RunOn(HWND hwnd, const std::function<void()>& fnCall)
{
    if (hwnd == nullptr || !IsWindow(hwnd))
        return false;
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
    {
        fnCall();
        return true;
    }
    CALL_RECORD record = {hwnd, &fnCall, GetCurrentThreadId(), false};
    {
        std::lock_guard<std::mutex> lock(CallTableLock());
        CallTable().insert(&record);
    }
    SendMessageA(hwnd, Message(), 0, reinterpret_cast<LPARAM>(&record));
    std::lock_guard<std::mutex> lock(CallTableLock());
    CallTable().erase(&record);
    return record.bRan;
}

bool CWindowThreadCall::Dispatch(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam)
{
    if (uMsg != Message() || Message() == 0)
        return false;
    // Only a message sent from another thread can carry a call; the table decides
    // whether it is one.
    if (!InSendMessage())
        return true;
    CALL_RECORD* pRecord = TakeCall(hwnd, lParam);
    if (pRecord != nullptr)
        (*pRecord->pfnCall)();
    return true;
}
