// One run of the fault campaign: a whole update of the current or the legacy
// updater against the virtual handset on the in-process bus, everything on one
// virtual clock, with the drawn faults injected; and the checks of its outcome
// that need the run's own objects (frames, result, time, port).
#pragma once

#include <string>
#include <vector>

#include "campaign/CampaignFaults.h"
#include "common/Types.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/LegacyImage.h"

// The images of the campaign and what the handset must receive from each, built once.
class CCampaignImages
{
public:
    CCampaignImages();

    const CImageBuilder& Current() const { return m_Current; }
    const CLegacyImage& Legacy() const { return m_Legacy; }
    // The payloads of the frames, in order (phase 1, reserve, OS, closing).
    const std::vector<std::vector<BYTE>>& Expected(int nDialect) const { return m_Expected[nDialect]; }
    const FRAME_SIZES* Sizes() const { return m_Sizes; }

private:
    CImageBuilder m_Current;
    CLegacyImage m_Legacy;
    std::vector<std::vector<BYTE>> m_Expected[2];
    FRAME_SIZES m_Sizes[2];
};

struct RUN_OUTCOME
{
    int nResult = 0;
    QWORD qwElapsedMs = 0;    // on the run's clock, from its start to its result
    QWORD qwBoundMs = 0;      // the sum of the waits that can happen in such a run
    QWORD qwJumps = 0;        // how often the run's clock jumped
    bool bIntact = false;     // every frame arrived whole and as the image gives it
    std::vector<std::string> Failures;   // the checks that failed, as texts
    // Outcomes that break a check in a way the updater cannot avoid (see
    // docs/fault-campaign.md), as texts; they do not fail the campaign.
    std::vector<std::string> Known;
};

// The upper bound of a run's time on its clock, summed from the system's limits.
QWORD RunBoundMs(int nDialect, int nHost);

// Runs the drawn update on the calling thread and checks it. The calling thread takes
// part in the run's clock for its duration.
RUN_OUTCOME RunDrawnUpdate(const CAMPAIGN_DRAW& draw, const CCampaignImages& images);
