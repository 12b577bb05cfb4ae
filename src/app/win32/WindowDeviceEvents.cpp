/*
 * Queues device arrivals and removals under one mutex and sends each from its own thread to the
 * progress window last reported open. The observer calls only set or clear that window, and events
 * that reach the front of the queue while none is open are dropped.
 */
#include "app/win32/WindowDeviceEvents.h"

#include "platform/win32/Win32DeviceNotifier.h"

// m_Thread is the last member, so the queue, mutex and flags exist before Run starts.
CWindowDeviceEvents::CWindowDeviceEvents() : m_Thread(&CWindowDeviceEvents::Run, this)
{
}

CWindowDeviceEvents::~CWindowDeviceEvents()
{
    {
        std::lock_guard<std::mutex> lock(m_csQueue);
        m_bStop = true;
    }
    m_cvChanged.notify_all();
    m_Thread.join();
}

void CWindowDeviceEvents::OnDeviceArrival(const char* pszName)
{
    Queue(true, pszName);
}

void CWindowDeviceEvents::OnDeviceRemoval(const char* pszName)
{
    Queue(false, pszName);
}

void CWindowDeviceEvents::OnProgressWindowOpened(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(m_csQueue);
    m_hWindow = hwnd;
}

void CWindowDeviceEvents::OnProgressWindowClosed(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(m_csQueue);
    if (m_hWindow == hwnd)
        m_hWindow = nullptr;
}

void CWindowDeviceEvents::Queue(bool bArrival, const char* pszName)
{
    {
        std::lock_guard<std::mutex> lock(m_csQueue);
        // The name is copied, since the caller's buffer may be gone when the event is sent; null
        // becomes an empty name.
        m_Queue.push_back(DEVICE_EVENT{bArrival, pszName != nullptr ? pszName : ""});
    }
    m_cvChanged.notify_all();
}

void CWindowDeviceEvents::Run()
{
    std::unique_lock<std::mutex> lock(m_csQueue);
    for (;;)
    {
        m_cvChanged.wait(lock, [this] { return m_bStop || !m_Queue.empty(); });
        // A stop returns at once, so events still queued are dropped.
        if (m_bStop)
            return;
        DEVICE_EVENT event = m_Queue.front();
        m_Queue.pop_front();
        HWND hWindow = m_hWindow;
        if (hWindow == nullptr)
            continue;
        // The lock is released during the send so that Queue and the observer calls are not held
        // up while the window handles the message.
        lock.unlock();

        SendDeviceChange(hWindow, event.bArrival ? DEVICE_CHANGE_ARRIVAL : DEVICE_CHANGE_REMOVAL,
                         event.strName.c_str());

        lock.lock();
    }
}
