#pragma once
// Whether the logger makes progress, for the service manager's watchdog: a process whose event
// loop runs but whose logger is stuck (a log line's sync that never returns, an exchange that
// never ends, a measurement that never comes) must stop saying that it is alive, so that the
// manager restarts it. Pure: the logger gives the facts, the watchdog asks with its own limit.

#include <QString>
#include <chrono>
#include <optional>

struct TProgressFacts {
    // Since when an exchange with the instrument, or a log line's sync, has been under way.
    std::optional<std::chrono::steady_clock::time_point> WaitingSince;
    // When the next measurement is due (the timer running); nothing when none is expected.
    std::optional<std::chrono::steady_clock::time_point> MeasurementDue;
};

// Why the logger is not making progress at now, in words for the service's status, or empty when
// it is: a wait under way for longer than limit ("a wait for the instrument or the log's disk has
// lasted 31 s"), or a measurement overdue by more than limit ("the measurement due 45 s ago has
// not come").
QString StallReason(const TProgressFacts& facts, std::chrono::steady_clock::time_point now,
                    std::chrono::milliseconds limit);
