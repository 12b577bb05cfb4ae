// Records the device events a Windows notifier delivers, with the thread each came
// on, and waits (real time) for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DeviceNotifier.h"
#include "platform/win32/Win32SystemHeaders.h"

// Records each device arrival and removal delivered to an IDeviceEvents sink, with the id of the
// thread it came on, and lets a test wait in real time until enough have come. The callbacks
// append under a mutex and wake any waiter; Events hands back a copy, so a test can inspect it
// while more arrive; Arrival and Removal build expected values to compare against.
struct DEVICE_EVENT
{
    bool bArrival = false;
    std::string strName;
    WIN_DWORD dwThread = 0;

    // The thread id is left out, so an expected Arrival("X"), whose thread is 0, matches a
    // recorded arrival of "X" from any thread.
    bool operator==(const DEVICE_EVENT& other) const
    {
        return bArrival == other.bArrival && strName == other.strName;
    }
};

inline DEVICE_EVENT Arrival(const std::string& strName)
{
    return DEVICE_EVENT{true, strName, 0};
}

inline DEVICE_EVENT Removal(const std::string& strName)
{
    return DEVICE_EVENT{false, strName, 0};
}

inline std::ostream& operator<<(std::ostream& out, const DEVICE_EVENT& event)
{
    return out << (event.bArrival ? "arrival of " : "removal of ") << event.strName;
}

class CDeviceEventsRecorder : public IDeviceEvents
{
public:
    void OnDeviceArrival(const char* pszName) override { Add(true, pszName); }
    void OnDeviceRemoval(const char* pszName) override { Add(false, pszName); }

    std::vector<DEVICE_EVENT> Events()
    {
        std::lock_guard<std::mutex> lock(m_csEvents);
        return m_Events;
    }

    // True once nCount events have come, within dwRealMs.
    bool WaitForEvents(size_t nCount, DWORD dwRealMs)
    {
        std::unique_lock<std::mutex> lock(m_csEvents);
        // Counts arrivals and removals together. The predicate is checked again after each wakeup,
        // so a spurious wakeup cannot end the wait early. The result is false when fewer than
        // nCount have come by the timeout.
        return m_cvEvents.wait_for(lock, std::chrono::milliseconds(dwRealMs),
                                   [&] { return m_Events.size() >= nCount; });
    }

private:
    void Add(bool bArrival, const char* pszName)
    {
        {
            std::lock_guard<std::mutex> lock(m_csEvents);
            m_Events.push_back(DEVICE_EVENT{bArrival, pszName, GetCurrentThreadId()});
        }
        // Notified after the lock is released, so a woken waiter does not block again on the
        // mutex.
        m_cvEvents.notify_all();
    }

    std::mutex m_csEvents;
    std::condition_variable m_cvEvents;
    std::vector<DEVICE_EVENT> m_Events;
};
