// The device-change handling of the progress window, as a reusable object: an
// arrival of a download port is added and checked, then signalled to the worker;
// a removal is signalled as well. The GUI's progress window, vuqctl and the tests
// feed it from their device notifier.
//
// The open check of an arrival makes its first open attempt at once, so the
// arrival can be reported as handled when the device opened. The attempt's pause,
// the arrival event and any further attempts follow on a thread of the handler's
// own, so the notifier's thread (the progress window's) goes on answering and
// delivering arrivals and removals meanwhile: a later arrival or a removal stops
// that check, and so does the handler's end, without waiting for the check's
// remaining attempts.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "link/Downloader.h"
#include "platform/DeviceNotifier.h"

class CDeviceChangeHandler : public IDeviceEvents
{
public:
    explicit CDeviceChangeHandler(CDownloader& downloader);
    // Stops a check that is still running.
    ~CDeviceChangeHandler() override;
    CDeviceChangeHandler(const CDeviceChangeHandler&) = delete;
    CDeviceChangeHandler& operator=(const CDeviceChangeHandler&) = delete;

    // Arrival of a device interface: AddUSB and the first open attempt of the
    // check. True when the device opened (the notification is handled): the
    // arrival event follows after the attempt's pause. False otherwise (the caller
    // passes the notification on): a refused name is removed again at once; any
    // other device is checked further in the background, which sets the arrival
    // event once it opens or removes the port again after the last attempt.
    bool HandleArrival(const char* pszName);
    // Removal of a device interface: stops a running check, RemoveUSB and the
    // removal event. Always false: the caller passes the notification on.
    bool HandleRemoval(const char* pszName);

    // True while a background check runs.
    bool IsChecking();
    // Waits (real time) until no background check runs; false when one still does.
    bool WaitForCheck(DWORD dwRealMs);

    // IDeviceEvents: the same, for notifiers that deliver names.
    void OnDeviceArrival(const char* pszName) override;
    void OnDeviceRemoval(const char* pszName) override;

private:
    void StopCheck();
    void RunCheck(OPEN_PROBE first, std::string strName);

    CDownloader& m_Downloader;
    std::mutex m_csCheck;            // guards the check thread's start and stop
    std::thread m_CheckThread;
    CEvent m_StopCheck{true, false};
    CEvent m_CheckDone{true, true};
};
