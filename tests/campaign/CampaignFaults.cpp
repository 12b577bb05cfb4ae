/*
 * Draws, from one seed, the setting and the faults of one campaign run, turns them into text, and
 * says which run results each fault allows. DrawRun takes every random value from a
 * CCampaignRandom in a fixed order, so the same seed gives the same draw. FaultText and DrawText
 * only read the drawn FAULT fields. AllowedResults and CanDenyConfirmation judge a single fault
 * against the dialect it was drawn for. The kind lists decide which faults each dialect can
 * receive, and the name tables are indexed by the enumerated values they print.
 */
#include "campaign/CampaignFaults.h"

#include <algorithm>
#include <cstdio>

#include "app/UpdateWorker.h"
#include "link/Downloader.h"
#include "legacy/LegacyRun.h"

namespace
{
// Kinds a current-dialect run may draw; DrawRun picks uniformly by index, so a kind listed twice
// would be drawn twice as often.
const int CURRENT_KINDS[] = {
    FAULT_DROP,         FAULT_STOP_READING,    FAULT_GARBAGE,       FAULT_OVERLONG_LINE,    FAULT_WRONG_VERDICT,
    FAULT_FATAL_VERDICT, FAULT_SILENT,         FAULT_REFUSE_TO_LEAVE, FAULT_NO_COME_BACK,   FAULT_ARRIVAL_LATE,
    FAULT_ARRIVAL_TWICE, FAULT_REMOVAL_IN_REPLY, FAULT_REMOTE_API_FAILS, FAULT_SYNC_REFUSES_CLOSE,
};
// The legacy run reopens its port by name: it sees no device events, and has no
// remote API or sync software around it.
const int LEGACY_KINDS[] = {
    FAULT_DROP,          FAULT_STOP_READING, FAULT_GARBAGE,         FAULT_OVERLONG_LINE, FAULT_WRONG_VERDICT,
    FAULT_FATAL_VERDICT, FAULT_SILENT,       FAULT_REFUSE_TO_LEAVE, FAULT_NO_COME_BACK,  FAULT_ARRIVAL_LATE,
};

// FaultKindName indexes this by kind value, so its order must follow the FAULT_ kind values; one
// entry out of step mislabels every later kind in the run's text.
const char* const KIND_NAMES[FAULT_KIND_COUNT] = {
    "drop",           "stop-reading",  "garbage",      "overlong-line",     "wrong-verdict",
    "fatal-verdict",  "silent",        "refuse-leave", "no-come-back",      "arrival-late",
    "arrival-twice",  "removal-in-reply-wait", "remote-api-fails", "sync-refuses-close",
};

// Indexed by the step number that a FAULT_REMOTE_API_FAILS fault keeps in dwValue; FaultText
// prints "?" for any value past the end.
const char* const RAPI_STEP_NAMES[RAPI_STEP_COUNT] = {
    "connect fails", "connection never completes", "connection wait abandoned", "connection wait fails",
    "create file",   "write fails",                "short write",               "create process",
};

// Indexed by a fault's nFrame in FaultText; a frame outside the table prints "?".
const char* const FRAME_NAMES[CFRAME_COUNT] = {"phase-1", "reserve", "os", "closing"};

// Frames the handset answers with a verdict: the current dialect sends none for
// phase 1, the legacy one "device reset.".
int FirstReplyFrame(int nDialect)
{
    return nDialect == CAMPAIGN_LEGACY ? CFRAME_PHASE1 : CFRAME_RESERVE;
}
}

QWORD CCampaignRandom::Next()
{
    // Each call advances the state by a fixed step, then scrambles the new state with xor-shifts
    // and multiplies; the state alone decides the sequence, so equal seeds give equal sequences.
    QWORD z = (m_qwState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

QWORD CCampaignRandom::Below(QWORD qwLimit)
{
    // A zero limit gives 0 without calling Next, so the state does not advance; otherwise the
    // result lies in [0, qwLimit).
    return qwLimit == 0 ? 0 : Next() % qwLimit;
}

CAMPAIGN_DRAW DrawRun(QWORD qwSeed, int nForcedDialect, const FRAME_SIZES sizes[2])
{
    CCampaignRandom random(qwSeed);
    CAMPAIGN_DRAW draw;
    draw.qwSeed = qwSeed;
    // Dialect and host are always drawn, even when forced or unused, so the later draws for a seed
    // are the same whether or not the dialect is forced.
    int nDrawnDialect = static_cast<int>(random.Below(2));
    draw.nDialect = nForcedDialect >= 0 ? nForcedDialect : nDrawnDialect;
    int nDrawnHost = static_cast<int>(random.Below(2));
    // A legacy run always gets the XP host and the drawn value is dropped.
    draw.nHost = draw.nDialect == CAMPAIGN_CURRENT ? nDrawnHost : CAMPAIGN_HOST_XP;

    QWORD qwCount = random.Below(10);
    // Draws 0 to 9 map to fault counts: 0, 1 and 2 give none, 3 to 7 give one, 8 and 9 give two,
    // so three runs in ten have no fault.
    int nFaults = qwCount < 3 ? 0 : (qwCount < 8 ? 1 : 2);
    const int* pKinds = draw.nDialect == CAMPAIGN_LEGACY ? LEGACY_KINDS : CURRENT_KINDS;
    size_t nKinds = draw.nDialect == CAMPAIGN_LEGACY ? std::size(LEGACY_KINDS) : std::size(CURRENT_KINDS);
    // sizes is indexed by the dialect value, so the caller's two entries must follow the dialect
    // values.
    const FRAME_SIZES& frameSizes = sizes[draw.nDialect];
    int nFirstReply = FirstReplyFrame(draw.nDialect);
    for (int i = 0; i < nFaults; ++i)
    {
        FAULT fault;
        // Each fault is drawn on its own, so two faults of one run may share a kind.
        fault.nKind = pKinds[random.Below(nKinds)];
        switch (fault.nKind)
        {
        case FAULT_DROP:
        case FAULT_STOP_READING:
            fault.nFrame = static_cast<int>(random.Below(CFRAME_COUNT));
            // The break point lies below the chosen frame's byte count; a frame of zero bytes
            // gives byte 0.
            fault.qwByte = random.Below(frameSizes.qwBytes[fault.nFrame]);
            fault.bComeBack = random.Below(2) == 1;
            break;
        case FAULT_GARBAGE:
        case FAULT_OVERLONG_LINE:
        case FAULT_WRONG_VERDICT:
        case FAULT_FATAL_VERDICT:
            // Reply faults fall on a frame from the first one that gets a verdict up to, but not
            // including, the closing frame.
            fault.nFrame = nFirstReply + static_cast<int>(random.Below(CFRAME_CLOSING - nFirstReply));
            fault.nPosition = static_cast<int>(random.Below(64));   // taken modulo the frame's reply lines
            // dwValue spans 0 to REPLY_BUFFER_SIZE inclusive, so the largest value reaches the
            // buffer's full size.
            fault.dwValue = static_cast<DWORD>(random.Below(REPLY_BUFFER_SIZE + 1));
            break;
        case FAULT_SILENT:
            fault.nFrame = static_cast<int>(random.Below(CFRAME_COUNT));
            break;
        case FAULT_ARRIVAL_LATE:
            if (draw.nDialect == CAMPAIGN_LEGACY)
            {
                // The handset's return after phase 1, against the run's reopening limit.
                fault.nArrival = 2;
                // The delay is uniform below twice the reopening limit, so about half the draws
                // exceed it; this is why AllowedResults accepts both done and failed.
                fault.dwValue = static_cast<DWORD>(random.Below(2 * LEGACY_REOPEN_LIMIT_MS));
            }
            else
            {
                // The current dialect delays arrival 1 or 2, by up to twice its arrival wait.
                fault.nArrival = 1 + static_cast<int>(random.Below(2));
                fault.dwValue = static_cast<DWORD>(random.Below(2 * ARRIVAL_WAIT_MS));
            }
            break;
        case FAULT_ARRIVAL_TWICE:
            fault.nArrival = 1 + static_cast<int>(random.Below(2));
            break;
        case FAULT_REMOVAL_IN_REPLY:
            // A removal hits the reserve frame or the frame that follows it.
            fault.nFrame = CFRAME_RESERVE + static_cast<int>(random.Below(2));
            break;
        case FAULT_REMOTE_API_FAILS:
            fault.dwValue = static_cast<DWORD>(random.Below(RAPI_STEP_COUNT));
            break;
        case FAULT_SYNC_REFUSES_CLOSE:
            fault.dwValue = static_cast<DWORD>(random.Below(3));
            break;
        // Kinds with no parameters, such as refuse-leave and no-come-back, keep the fields FAULT
        // starts with.
        default:
            break;
        }
        draw.Faults.push_back(fault);
    }
    return draw;
}

const char* FaultKindName(int nKind)
{
    return nKind >= 0 && nKind < FAULT_KIND_COUNT ? KIND_NAMES[nKind] : "?";
}

const char* DialectName(int nDialect)
{
    return nDialect == CAMPAIGN_LEGACY ? "legacy" : "current";
}

std::string FaultText(const FAULT& fault)
{
    // snprintf cuts anything past 160 characters rather than writing beyond the buffer.
    char szText[160];
    const char* pszFrame = fault.nFrame >= 0 && fault.nFrame < CFRAME_COUNT ? FRAME_NAMES[fault.nFrame] : "?";
    switch (fault.nKind)
    {
    case FAULT_DROP:
        std::snprintf(szText, sizeof(szText), "drop in %s frame after %llu bytes, %s", pszFrame,
                      static_cast<unsigned long long>(fault.qwByte), fault.bComeBack ? "comes back" : "stays away");
        break;
    case FAULT_STOP_READING:
        std::snprintf(szText, sizeof(szText), "stop-reading in %s frame after %llu bytes", pszFrame,
                      static_cast<unsigned long long>(fault.qwByte));
        break;
    case FAULT_GARBAGE:
    case FAULT_OVERLONG_LINE:
        std::snprintf(szText, sizeof(szText), "%s before reply line %d of %s frame", FaultKindName(fault.nKind),
                      fault.nPosition, pszFrame);
        break;
    case FAULT_WRONG_VERDICT:
    case FAULT_FATAL_VERDICT:
        std::snprintf(szText, sizeof(szText), "%s %u for %s frame", FaultKindName(fault.nKind),
                      static_cast<unsigned>(fault.dwValue), pszFrame);
        break;
    case FAULT_SILENT:
        std::snprintf(szText, sizeof(szText), "silent from %s frame on", pszFrame);
        break;
    case FAULT_ARRIVAL_LATE:
        std::snprintf(szText, sizeof(szText), "arrival %d late by %u ms", fault.nArrival,
                      static_cast<unsigned>(fault.dwValue));
        break;
    case FAULT_ARRIVAL_TWICE:
        std::snprintf(szText, sizeof(szText), "arrival %d twice", fault.nArrival);
        break;
    case FAULT_REMOVAL_IN_REPLY:
        std::snprintf(szText, sizeof(szText), "removal while waiting for the %s reply", pszFrame);
        break;
    case FAULT_REMOTE_API_FAILS:
        std::snprintf(szText, sizeof(szText), "remote API: %s",
                      fault.dwValue < RAPI_STEP_COUNT ? RAPI_STEP_NAMES[fault.dwValue] : "?");
        break;
    case FAULT_SYNC_REFUSES_CLOSE:
        std::snprintf(szText, sizeof(szText), "sync manager window %u refuses to close",
                      static_cast<unsigned>(fault.dwValue));
        break;
    default:
        std::snprintf(szText, sizeof(szText), "%s", FaultKindName(fault.nKind));
        break;
    }
    return szText;
}

std::string DrawText(const CAMPAIGN_DRAW& draw)
{
    // Only the current dialect shows a host, since a legacy draw always has XP; for example
    // "current/vista: silent from os frame on".
    std::string strText = std::string(DialectName(draw.nDialect)) +
                          (draw.nDialect == CAMPAIGN_CURRENT ? (draw.nHost == CAMPAIGN_HOST_VISTA ? "/vista" : "/xp") : "");
    if (draw.Faults.empty())
        return strText + ": no fault";
    for (size_t i = 0; i < draw.Faults.size(); ++i)
        strText += (i == 0 ? ": " : "; ") + FaultText(draw.Faults[i]);
    return strText;
}

std::vector<int> AllowedResults(int nDialect, const FAULT& fault)
{
    // Drop, stop-reading and silence on the closing frame are judged apart from the others,
    // because in neither dialect do they change the result.
    bool bClosing = fault.nFrame == CFRAME_CLOSING &&
                    (fault.nKind == FAULT_DROP || fault.nKind == FAULT_STOP_READING || fault.nKind == FAULT_SILENT);
    if (nDialect == CAMPAIGN_LEGACY)
    {
        // The closing frame's fate does not change the result.
        if (bClosing)
            return {LEGACY_RUN_DONE};
        // Garbage or a line too long for the reply buffer spoils the line it is glued to,
        // which may or may not be the verdict; a late return may still be in time.
        if (fault.nKind == FAULT_GARBAGE || fault.nKind == FAULT_OVERLONG_LINE || fault.nKind == FAULT_ARRIVAL_LATE)
            return {LEGACY_RUN_DONE, LEGACY_RUN_FAILED};
        // The run reopens its port by name after the reset reply: a handset still on
        // the bus under that name is the one it wants.
        if (fault.nKind == FAULT_REFUSE_TO_LEAVE)
            return {LEGACY_RUN_DONE};
        return {LEGACY_RUN_FAILED};
    }
    if (bClosing)
        return {RUN_OK};
    switch (fault.nKind)
    {
    case FAULT_DROP:
        // Phase 1 has no verdict: a handset that leaves is taken as restarting.
        if (fault.nFrame == CFRAME_PHASE1)
            return {RUN_OK, RUN_NO_PORT, RUN_DOWNLOAD_FAILED, RUN_NOT_CONFIRMED};
        return {RUN_DOWNLOAD_FAILED, RUN_NOT_CONFIRMED};
    case FAULT_STOP_READING:
        return {RUN_DOWNLOAD_FAILED, RUN_NOT_CONFIRMED};
    case FAULT_GARBAGE:
        // Garbage glued to the verdict line hides the verdict.
        return {RUN_OK, RUN_NOT_CONFIRMED};
    case FAULT_OVERLONG_LINE:
    case FAULT_WRONG_VERDICT:
    case FAULT_FATAL_VERDICT:
    case FAULT_SILENT:
    case FAULT_REFUSE_TO_LEAVE:
        return {RUN_NOT_CONFIRMED};
    case FAULT_NO_COME_BACK:
        return {RUN_NO_PORT};
    case FAULT_ARRIVAL_LATE:
        return {RUN_OK, RUN_NO_PORT};
    case FAULT_ARRIVAL_TWICE:
    case FAULT_SYNC_REFUSES_CLOSE:
        return {RUN_OK};
    case FAULT_REMOVAL_IN_REPLY:
        return {RUN_OK, RUN_NOT_CONFIRMED};
    case FAULT_REMOTE_API_FAILS:
        return {RUN_AGENT_FAILED};
    default:
        // An unknown kind allows no result, so any outcome counts as outside the list.
        return {};
    }
}

bool CanDenyConfirmation(int nDialect, const FAULT& fault)
{
    // Returns true when the fault may leave the update unconfirmed: refuse-to-leave only in the
    // current dialect, duplicate arrivals and a sync window that won't close never, and every
    // other kind always.
    switch (fault.nKind)
    {
    case FAULT_REFUSE_TO_LEAVE:
        return nDialect == CAMPAIGN_CURRENT;
    case FAULT_DROP:
    case FAULT_STOP_READING:
    case FAULT_SILENT:
        // A drop, stop-reading or silence counts only before the closing frame.
        return fault.nFrame != CFRAME_CLOSING;
    case FAULT_ARRIVAL_TWICE:
    case FAULT_SYNC_REFUSES_CLOSE:
        return false;
    default:
        return true;
    }
}
