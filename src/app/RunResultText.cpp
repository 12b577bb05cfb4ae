/*
 * Turns a run result code into one plain sentence by scanning a fixed table of code and sentence
 * pairs in order; a code not in the table gets a general sentence instead, so the returned text is
 * always static and never null.
 */
#include "app/RunResultText.h"

#include "app/UpdateWorker.h"

namespace
{
struct RUN_RESULT_TEXT
{
    int nResult;
    const char* pszText;
};

// Each code appears once, so the order of entries does not change which sentence is found.
const RUN_RESULT_TEXT RUN_RESULT_TEXTS[] = {
    {RUN_OK, "The handset was updated successfully."},
    {RUN_PREPARE_FAILED, "The update image cannot be used: it is missing, damaged or not an image for this handset."},
    {RUN_NO_PORT, "The handset did not appear on the PC as a download device."},
    {RUN_DOWNLOAD_FAILED, "Sending the update to the handset failed."},
    {RUN_NOT_CONFIRMED, "The handset did not confirm that it had written the update."},
    {RUN_AGENT_FAILED, "The update agent could not be copied to the handset or started on it."},
    {RUN_ALLOC_FAILED, "The PC did not have enough memory to prepare the update."},
    {RUN_AGENT_MISSING, "The update agent was not found in the PC's TEMP folder."},
};

const char OTHER_RESULT_TEXT[] = "The update did not complete.";
}

const char* RunResultText(int nResult)
{
    for (const RUN_RESULT_TEXT& entry : RUN_RESULT_TEXTS)
    {
        if (entry.nResult == nResult)
            return entry.pszText;
    }
    // Reached for any code not listed above, such as 0.
    return OTHER_RESULT_TEXT;
}
