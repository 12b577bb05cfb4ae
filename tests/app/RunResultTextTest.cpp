// The sentences that say what a run result means: one for each result code the
// worker ends a run with, each its own, each one plain sentence; any other code
// gets the general one.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/RunResultText.h"
#include "app/UpdateWorker.h"

namespace
{
const int FAILED_RESULTS[] = {RUN_PREPARE_FAILED, RUN_NO_PORT,       RUN_DOWNLOAD_FAILED, RUN_NOT_CONFIRMED,
                              RUN_AGENT_FAILED,   RUN_ALLOC_FAILED,  RUN_AGENT_MISSING};

// One sentence: a capital first, a full stop last, and no full stop, question or
// exclamation mark before it that ends another sentence.
bool IsOneSentence(const std::string& strText)
{
    if (strText.size() < 2 || strText[0] < 'A' || strText[0] > 'Z' || strText.back() != '.')
        return false;
    for (size_t i = 0; i + 1 < strText.size(); ++i)
    {
        if ((strText[i] == '.' || strText[i] == '?' || strText[i] == '!') && strText[i + 1] == ' ')
            return false;
    }
    return strText.find('\n') == std::string::npos;
}
}

TEST(RunResultText, EachFailureHasASentenceOfItsOwn)
{
    std::set<std::string> seen;
    const std::string strGeneral = RunResultText(0);
    for (int nResult : FAILED_RESULTS)
    {
        ASSERT_NE(RunResultText(nResult), nullptr) << nResult;
        std::string strText = RunResultText(nResult);
        EXPECT_TRUE(IsOneSentence(strText)) << nResult << ": " << strText;
        EXPECT_NE(strText, strGeneral) << nResult;
        EXPECT_NE(strText, RunResultText(RUN_OK)) << nResult;
        EXPECT_TRUE(seen.insert(strText).second) << nResult << " shares its sentence: " << strText;
    }
}

TEST(RunResultText, OtherCodesGetTheGeneralSentence)
{
    const int OTHERS[] = {0, -1, 2, 17, 104, 106, 0x7FFFFFFF};
    for (int nResult : OTHERS)
    {
        ASSERT_NE(RunResultText(nResult), nullptr) << nResult;
        EXPECT_STREQ(RunResultText(nResult), RunResultText(0)) << nResult;
    }
    EXPECT_TRUE(IsOneSentence(RunResultText(0)));
    EXPECT_TRUE(IsOneSentence(RunResultText(RUN_OK)));
}
