// The wizards' command line of simulated runs: --simulate first, the time scale,
// and every --simulate-fault's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/SimulateArguments.h"

namespace
{
// argv from texts, with the program's name first.
struct ARGS
{
    explicit ARGS(std::vector<std::string> texts) : m_Texts(std::move(texts))
    {
        m_Texts.insert(m_Texts.begin(), "vuq.exe");
        for (std::string& strText : m_Texts)
            m_Pointers.push_back(strText.data());
    }
    int Count() const { return static_cast<int>(m_Pointers.size()); }
    char** Values() { return m_Pointers.data(); }

    std::vector<std::string> m_Texts;
    std::vector<char*> m_Pointers;
};
}

TEST(SimulateArguments, SimulateOnlyAsTheFirstArgument)
{
    ARGS none({});
    ARGS first({"--simulate", "--time-scale", "5"});
    ARGS later({"--time-scale", "5", "--simulate"});
    EXPECT_FALSE(IsSimulateCommand(none.Count(), none.Values()));
    EXPECT_TRUE(IsSimulateCommand(first.Count(), first.Values()));
    EXPECT_FALSE(IsSimulateCommand(later.Count(), later.Values()));
}

TEST(SimulateArguments, TimeScaleInRangeOrOne)
{
    struct SCALE_CASE
    {
        std::vector<std::string> args;
        DWORD dwScale;
    };
    const SCALE_CASE CASES[] = {
        {{"--simulate"}, 1},
        {{"--simulate", "--time-scale", "20"}, 20},
        {{"--simulate", "--simulate-fault", "stall", "--time-scale", "1000"}, 1000},
        {{"--simulate", "--time-scale", "1001"}, 1},
        {{"--simulate", "--time-scale", "0"}, 1},
        {{"--simulate", "--time-scale", "7x"}, 1},
        {{"--simulate", "--time-scale"}, 1},
    };
    for (const SCALE_CASE& c : CASES)
    {
        ARGS args(c.args);
        EXPECT_EQ(TimeScaleOf(args.Count(), args.Values()), c.dwScale) << args.Count();
    }
}

// Every --simulate-fault gives the name after it, in order, whatever else stands
// between; the names are not checked here.
TEST(SimulateArguments, FaultNamesInOrder)
{
    ARGS args({"--simulate", "--simulate-fault", "stall", "--time-scale", "20", "--simulate-fault", "no-such",
               "--simulate-fault", "stall"});
    std::vector<std::string> names;
    ASSERT_TRUE(SimulateFaultNamesOf(args.Count(), args.Values(), &names));
    EXPECT_EQ(names, (std::vector<std::string>{"stall", "no-such", "stall"}));

    ARGS none({"--simulate", "--time-scale", "20"});
    names = {"left over"};
    ASSERT_TRUE(SimulateFaultNamesOf(none.Count(), none.Values(), &names));
    EXPECT_TRUE(names.empty());
}

// A --simulate-fault that ends the line has no name: a usage error.
TEST(SimulateArguments, FaultWithoutNameFails)
{
    ARGS args({"--simulate", "--simulate-fault", "drop", "--simulate-fault"});
    std::vector<std::string> names;
    EXPECT_FALSE(SimulateFaultNamesOf(args.Count(), args.Values(), &names));
}
