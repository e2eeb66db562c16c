// Whether the logger makes progress, as the watchdog asks it: a wait or a measurement overdue by
// more than the limit stops the pings, and the words say which.
#include "logger/Progress.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Progress, AWaitOrAMeasurementOverdueBeyondTheLimitIsAStall)
{
    const auto now = std::chrono::steady_clock::now();
    const struct {
        const char* Name;
        TProgressFacts Facts;
        QString Reason;
    } cases[] = {
        {"nothing under way", {}, {}},
        {"a short wait", {now - 14s, {}}, {}},
        {"a wait of exactly the limit", {now - 15s, {}}, {}},
        {"a long wait", {now - 16s, {}}, "a wait for the instrument or the log's disk has lasted 16 s"},
        {"the next measurement ahead", {{}, now + 50s}, {}},
        {"a measurement a little late", {{}, now - 10s}, {}},
        {"a measurement long overdue", {{}, now - 40s}, "the measurement due 40 s ago has not come"},
        {"both: the wait is said",
         {now - 20s, now - 40s},
         "a wait for the instrument or the log's disk has lasted 20 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(StallReason(c.Facts, now, 15s), c.Reason);
    }
}
