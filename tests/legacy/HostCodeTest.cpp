/*
 * Maps the host's version to a legacy code: known 5.0 gives 1000, 5.1 gives 1001, the other listed
 * known versions give 1003, and an unknown version or a null host gives 1000.
 */
#include <gtest/gtest.h>

#include "legacy/HostCode.h"
#include "testsupport/VersionHost.h"

TEST(LegacyHostCode, FollowsTheHostVersion)
{
    struct
    {
        bool bKnown;
        DWORD dwMajor;
        DWORD dwMinor;
        DWORD dwCode;
    } cases[] = {
        {true, 5, 0, 1000}, {true, 5, 1, 1001}, {true, 5, 2, 1003}, {true, 6, 0, 1003},
        {true, 4, 0, 1003}, {true, 6, 1, 1003}, {false, 5, 1, 1000},
    };
    for (const auto& test : cases)
    {
        CVersionHost host(test.bKnown, test.dwMajor, test.dwMinor);
        EXPECT_EQ(GetLegacyHostCode(&host), test.dwCode) << test.dwMajor << "." << test.dwMinor;
        // The reading form says whether the version was there, with the same code.
        DWORD dwCode = 0;
        // The reading form returns false for an unknown version but still writes 1000.
        EXPECT_EQ(ReadLegacyHostCode(&host, &dwCode), test.bKnown);
        EXPECT_EQ(dwCode, test.dwCode);
    }
    // A null host behaves like an unknown version.
    EXPECT_EQ(GetLegacyHostCode(nullptr), 1000u);
    DWORD dwCode = 0;
    EXPECT_FALSE(ReadLegacyHostCode(nullptr, &dwCode));
    EXPECT_EQ(dwCode, 1000u);
}
