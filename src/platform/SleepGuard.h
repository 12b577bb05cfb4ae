// The hold that keeps the PC awake while the handset is written: no idle sleep and,
// as far as the system lets a program refuse them, no suspend, shutdown or restart.
// A PC that goes to sleep or restarts in the middle of a download leaves the
// handset with half an image.
//
// Windows: the calling thread tells the system it is required (the thread's
// execution state). Linux: a logind inhibitor lock over the system bus. The
// simulated desk's guard records the holds.
#pragma once

class ISleepGuard
{
public:
    virtual ~ISleepGuard() = default;

    // Asks the system to stay awake until the matching Release. False when it could
    // not be asked (no system bus, no logind, a refusal): the run goes on, and the
    // reason is a trace line. Every Hold is matched by one Release on the same
    // thread, whatever it returned; holds may nest, and the system is let go with
    // the last Release.
    virtual bool Hold() = 0;
    virtual void Release() = 0;
};

// Holds a guard (null: none, nothing is done) from its construction until Release or
// its end, whichever comes first, so that every way out of a run lets the system go.
class CSleepGuardHold
{
public:
    explicit CSleepGuardHold(ISleepGuard* pGuard) : m_pGuard(pGuard)
    {
        if (m_pGuard != nullptr)
            m_bHeld = m_pGuard->Hold();
    }
    ~CSleepGuardHold() { Release(); }
    CSleepGuardHold(const CSleepGuardHold&) = delete;
    CSleepGuardHold& operator=(const CSleepGuardHold&) = delete;

    // True when the system agreed to stay awake.
    bool IsHeld() const { return m_bHeld; }

    void Release()
    {
        if (m_pGuard != nullptr)
            m_pGuard->Release();
        m_pGuard = nullptr;
        m_bHeld = false;
    }

private:
    ISleepGuard* m_pGuard;
    bool m_bHeld = false;
};
