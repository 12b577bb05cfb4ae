// The legacy run's results in words, for the run log's last line: the two results of
// the run each have their own sentence, any other code the general one.
#include <gtest/gtest.h>

#include <string>

#include "legacy/LegacyRun.h"
#include "legacy/LegacyRunResultText.h"

TEST(LegacyRunResultText, EachResultHasItsSentence)
{
    std::string strDone = LegacyRunResultText(LEGACY_RUN_DONE);
    std::string strFailed = LegacyRunResultText(LEGACY_RUN_FAILED);
    std::string strOther = LegacyRunResultText(0);
    EXPECT_EQ(strDone, "The handset was updated successfully.");
    EXPECT_NE(strFailed.find("failed"), std::string::npos) << strFailed;
    EXPECT_NE(strFailed, strOther);
    EXPECT_NE(strDone, strOther);
    EXPECT_EQ(std::string(LegacyRunResultText(99)), strOther);
}
