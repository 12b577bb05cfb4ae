// The faults of the fault campaign: what one run draws from its seed (its dialect,
// its desktop, zero, one or two faults and where they strike), what each fault lets
// the run end with, and a text that names it.
//
// A run's draw depends on its seed only, through a generator of our own (the same
// numbers on every compiler and OS), so "--seed S --runs 1" replays run S exactly.
#pragma once

#include <string>
#include <vector>

#include "common/Types.h"

enum CAMPAIGN_DIALECT
{
    CAMPAIGN_CURRENT = 0,   // the current updater (CUpdateWorker), results 1, 11, 16, 18..21, 105
    CAMPAIGN_LEGACY = 1,    // the legacy updater (RunLegacyUpdate), results 1 and 3
};

enum CAMPAIGN_HOST
{
    CAMPAIGN_HOST_XP = 0,      // the file transport, the sync manager closed and restarted
    CAMPAIGN_HOST_VISTA = 1,   // bulk pipes, the connectivity service kept stopped
};

enum FAULT_KIND
{
    FAULT_DROP = 0,            // the handset leaves the bus after a byte of a frame (and may come back)
    FAULT_STOP_READING,        // the handset stops reading after a byte of a frame
    FAULT_GARBAGE,             // control and high bytes between the replies to a frame
    FAULT_OVERLONG_LINE,       // a line longer than any reply between the replies to a frame
    FAULT_WRONG_VERDICT,       // another step's verdict instead of the frame's
    FAULT_FATAL_VERDICT,       // a verdict that ends the wait as failed
    FAULT_SILENT,              // the handset answers nothing from a frame on
    FAULT_REFUSE_TO_LEAVE,     // the handset stays on the bus after phase 1
    FAULT_NO_COME_BACK,        // the handset leaves after phase 1 and stays away
    FAULT_ARRIVAL_LATE,        // an arrival reaches the desktop late
    FAULT_ARRIVAL_TWICE,       // an arrival reaches the desktop twice
    FAULT_REMOVAL_IN_REPLY,    // a removal reaches the desktop while it waits for a reply
    FAULT_REMOTE_API_FAILS,    // the remote API fails at one of its steps
    FAULT_SYNC_REFUSES_CLOSE,  // a window of the sync manager refuses to close
    FAULT_KIND_COUNT,
};

// The remote API's steps that can fail.
enum RAPI_STEP
{
    RAPI_STEP_CONNECT_FAILS = 0,
    RAPI_STEP_CONNECT_NEVER,
    RAPI_STEP_CONNECT_ABANDONED,
    RAPI_STEP_CONNECT_WAIT_FAILS,
    RAPI_STEP_CREATE_FILE,
    RAPI_STEP_WRITE_FAILS,
    RAPI_STEP_SHORT_WRITE,
    RAPI_STEP_CREATE_PROCESS,
    RAPI_STEP_COUNT,
};

// Frames of a run, in the order the updater sends them (both dialects).
enum CAMPAIGN_FRAME
{
    CFRAME_PHASE1 = 0,
    CFRAME_RESERVE,
    CFRAME_OS,
    CFRAME_CLOSING,
    CFRAME_COUNT,
};

struct FAULT
{
    int nKind = FAULT_DROP;
    int nFrame = 0;            // the frame it strikes (frame faults, removal)
    QWORD qwByte = 0;          // drop, stop reading: bytes of the frame that still arrive
    bool bComeBack = false;    // drop: the handset comes back after the return delay
    DWORD dwValue = 0;         // late arrival: delay ms; overlong: line length; RAPI step; verdict index
    int nPosition = 0;         // garbage, overlong: the reply line it goes before
    int nArrival = 0;          // late or twice: 1-based arrival
};

struct CAMPAIGN_DRAW
{
    QWORD qwSeed = 0;
    int nDialect = CAMPAIGN_CURRENT;
    int nHost = CAMPAIGN_HOST_XP;
    std::vector<FAULT> Faults;   // 0, 1 or 2
};

// Bytes on the wire of each frame (head, payload, checksum), as the image gives them.
struct FRAME_SIZES
{
    QWORD qwBytes[CFRAME_COUNT] = {};
};

// A generator of 64-bit numbers (splitmix64): the same sequence everywhere.
class CCampaignRandom
{
public:
    explicit CCampaignRandom(QWORD qwSeed) : m_qwState(qwSeed) {}
    QWORD Next();
    // 0 .. qwLimit - 1 (0 when qwLimit is 0).
    QWORD Below(QWORD qwLimit);

private:
    QWORD m_qwState;
};

// nForcedDialect: -1 draws it; otherwise the dialect is that one, and the rest of the
// draw is the same as when it was drawn so.
CAMPAIGN_DRAW DrawRun(QWORD qwSeed, int nForcedDialect, const FRAME_SIZES sizes[2]);

// "drop frame 2 at byte 1234, comes back", "none"...
std::string FaultText(const FAULT& fault);
std::string DrawText(const CAMPAIGN_DRAW& draw);
const char* FaultKindName(int nKind);
const char* DialectName(int nDialect);

// The result codes a fault lets a run of the dialect end with.
std::vector<int> AllowedResults(int nDialect, const FAULT& fault);
// True when the fault can keep a run whose frames all arrived whole from being
// confirmed (it touches the verdicts, the handset's presence or the desktop's view
// of it); false when such a run must end with 1.
bool CanDenyConfirmation(int nDialect, const FAULT& fault);
