// The decision table of automatic switching and the timer's interval.
#include "logger/SwitchRule.h"

#include <gtest/gtest.h>

TEST(SwitchRule, DecisionTable)
{
    constexpr int On = 0, Off = 1, None = -1;
    const auto N = TSwitchCommand::None, SWON = TSwitchCommand::On, SWOF = TSwitchCommand::Off;
    struct Case {
        double T;
        int Upper, Lower, S1, S2;
        TSwitchCommand Sent;
    };
    const Case cases[] = {
        // between the thresholds
        {15, 20, 10, Off, Off, SWON},
        {15, 20, 10, On, On, SWOF},
        {15, 20, 10, None, None, SWOF},
        {15, 20, 10, On, Off, N},
        {15, 20, 10, Off, On, N},
        // at or above the upper threshold
        {25, 20, 10, On, Off, SWON},
        {25, 20, 10, Off, On, SWOF},
        {20, 20, 10, On, Off, SWON},
        {20, 20, 10, None, Off, SWOF},
        // at or below the lower threshold
        {5, 20, 10, Off, On, SWON},
        {10, 20, 10, On, Off, SWOF},
        {5, 20, 10, On, None, SWOF},
        // both thresholds apply: the lower one decides
        {15, 10, 20, On, Off, SWOF},
        {15, 10, 20, Off, On, SWON},
        // both "ON", thresholds 20 and 10
        {25, 20, 10, On, On, SWON},
        {5, 20, 10, On, On, SWON},
        {19.99, 20, 10, On, Off, N},
        {10.01, 20, 10, On, Off, N},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSwitchCommand(c.T, c.Upper, c.Lower, c.S1, c.S2), c.Sent)
            << "T=" << c.T << " upper=" << c.Upper << " lower=" << c.Lower << " s1=" << c.S1 << " s2=" << c.S2;
    EXPECT_EQ(SwitchCommandBytes(SWON), "SWON\r");
    EXPECT_EQ(SwitchCommandBytes(SWOF), "SWOF\r");
    EXPECT_EQ(SwitchCommandBytes(N), "");
}

TEST(SwitchRule, IntervalsAreCountedIn64Bits)
{
    EXPECT_EQ(IntervalMilliseconds(1), 60000);
    EXPECT_EQ(IntervalMilliseconds(71582), 4294920000LL);
    EXPECT_EQ(IntervalMilliseconds(71583), 4294980000LL); // past 32 bits, still right
    EXPECT_EQ(IntervalMilliseconds(999999999), 59999999940000LL);
    EXPECT_EQ(IntervalMilliseconds(0), 0);
    EXPECT_EQ(IntervalMilliseconds(-5), 0);
}
