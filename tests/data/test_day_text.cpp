// The command line's days: YYYY-MM-DD exactly, and in the calendar.
#include "data/DayText.h"

#include <gtest/gtest.h>

TEST(DayText, OnlyYearMonthDay)
{
    EXPECT_EQ(ParseDay("2024-05-01"), QDate(2024, 5, 1));
    EXPECT_EQ(ParseDay("2024-02-29"), QDate(2024, 2, 29));
    for (const char* bad :
         {"2023-02-29", "2024-5-1", "2024/05/01", "20240501", "", " 2024-05-01", "2024-05-01x", "2024-13-01"})
        EXPECT_FALSE(ParseDay(bad).has_value()) << bad;
}
