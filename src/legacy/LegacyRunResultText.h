// What a result of the legacy run means, in one sentence (the run log's last line).
#pragma once

// The sentence for nResult (LEGACY_RUN_DONE or LEGACY_RUN_FAILED); never null.
const char* LegacyRunResultText(int nResult);
