/*
 * Maps a legacy run result to its one-line log text, using a general sentence for any other value.
 */
#include "legacy/LegacyRunResultText.h"

#include "legacy/LegacyRun.h"

const char* LegacyRunResultText(int nResult)
{
    switch (nResult)
    {
    case LEGACY_RUN_DONE:
        return "The handset was updated successfully.";
    case LEGACY_RUN_FAILED:
        return "The transfer to the handset failed: the update did not complete.";
    default:
        return "The update did not complete.";
    }
}
