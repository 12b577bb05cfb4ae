// vuqctl flash --simulate --simulate-fault NAME: the handset's named faults make
// the flash fail with its run result; any other name is a usage error that lists
// the names that apply.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/CliRunner.h"
#include "testsupport/ImageBuilder.h"

namespace
{
class FlashFaultTest : public CCliTest
{
protected:
    void SetUp() override { ASSERT_TRUE(CImageBuilder().WriteTo(m_Dir.File("good.dat"))); }
    std::string Image() { return m_Dir.File("good.dat"); }
};

const char* const HANDSET_FAULTS[] = {"stall", "drop", "fatal-verdict", "no-return", "not-compatible"};
const char* const DESK_FAULTS[] = {"no-remote-api", "slow-remote-api", "agent-copy-fails", "sync-refuses-to-close",
                                   "sync-manager-missing"};
}

// Each fault fails the flash where it says: the current exchange with its run
// result, the legacy one with its failure code; the image is read in place and
// the option does not take IMAGE for a second name. The handset is on the
// in-process bus, whose small queue keeps the desktop within 4 KiB of what the
// handset has read: a pseudo-terminal's larger buffer could take the rest of the
// phase-1 frame before the handset drops, and the run would then end waiting for
// its return instead of failing the write.
TEST_F(FlashFaultTest, EachHandsetFaultFailsTheFlash)
{
    const struct
    {
        const char* pszFault;
        int nCurrentExit;
    } CASES[] = {{"stall", 18}, {"drop", 18}, {"fatal-verdict", 19}, {"no-return", 16}, {"not-compatible", 19}};
    for (const auto& c : CASES)
    {
        for (const char* pszMode : {"", "--legacy "})
        {
            std::string strArgs = std::string("flash --simulate --sim-transport in-process --time-scale 100 ") + pszMode + "--simulate-fault " +
                                  c.pszFault + " " + Image();
            CLI_RUN result = Run(strArgs);
            EXPECT_EQ(result.nExit, *pszMode != '\0' ? 3 : c.nCurrentExit) << strArgs << "\n" << result.strErr;
            EXPECT_EQ(result.strOut.find(": flashed"), std::string::npos) << strArgs;
        }
    }
    // Two faults: the first to strike decides.
    CLI_RUN result =
        Run("flash --simulate --sim-transport in-process --time-scale 100 --simulate-fault no-return --simulate-fault drop " +
            Image());
    EXPECT_EQ(result.nExit, 18) << result.strErr;
}

TEST_F(FlashFaultTest, OtherNamesAreUsageErrorsThatListTheHandsetsFaults)
{
    for (const char* pszName : {"no-such-fault", "Stall", DESK_FAULTS[0], DESK_FAULTS[4]})
    {
        SCOPED_TRACE(pszName);
        CLI_RUN result = Run(std::string("flash --simulate --simulate-fault ") + pszName + " " + Image());
        EXPECT_EQ(result.nExit, 2);
        EXPECT_NE(result.strErr.find(std::string("\"") + pszName + "\""), std::string::npos) << result.strErr;
        for (const char* pszFault : HANDSET_FAULTS)
            EXPECT_NE(result.strErr.find(std::string("  ") + pszFault + " "), std::string::npos) << pszFault;
        for (const char* pszFault : DESK_FAULTS)
            EXPECT_EQ(result.strErr.find(std::string("  ") + pszFault + " "), std::string::npos) << pszFault;
        EXPECT_TRUE(result.strOut.empty()) << "nothing was flashed";
    }
    // A fault needs the virtual handset.
    CLI_RUN result = Run("flash --port /dev/null --simulate-fault stall " + Image());
    EXPECT_EQ(result.nExit, 2) << result.strErr;
}
