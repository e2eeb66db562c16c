#pragma once
// TExchangeGate: keeps one exchange with the instrument from running inside another's wait.
//
// An exchange writes a command and then waits (Delay) for the instrument; events go on
// being handled during that wait, and any of them may want the instrument too. Their bytes must
// not be interleaved with the running exchange's, nor may they read its reply, so the gate puts
// them off until the exchange has ended:
//   - a measurement that falls due is remembered once (several ticks make one measurement);
//   - a change of the output mode is remembered once and applied, from the boxes as they then
//     stand, when the exchange ends;
//   - commands that open a modal window are queued, so that no modal loop holds an exchange
//     (and the measurements) halfway.
// When the outermost wait ends with work pending, the gate asks for one run of it once control
// is back in the event loop (THooks::Later). That run applies the output mode first, then
// measures, then hands each queued command to Later again. A run that finds itself inside a new
// exchange's wait leaves everything pending; the end of that wait asks again.
//
// The gate knows nothing of the logger: the logger gives it the wait and the work as hooks, and
// keeps doing the exchanges itself. Not thread-safe: everything runs on the logger's thread.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class TExchangeGate {
public:
    struct THooks {
        std::function<void(int ms)> Wait;                 // the wait itself (Delay in the program)
        std::function<void(std::function<void()>)> Later; // runs work once back in the event loop
        std::function<void()> ApplyOutputMode;            // applies the output mode to the instrument
        std::function<void()> Measure;                    // one measurement
    };

    explicit TExchangeGate(THooks hooks);

    // Waits ms inside an exchange: Hooks.Wait runs with the gate closed (waits nest, the gate
    // opens when the outermost one ends, also when the wait throws). Ending the outermost wait with
    // work pending asks Later for one run of it. Exceptions of Hooks.Wait pass through.
    void Wait(int ms);
    // Any other wait inside an exchange (the log's line synced to the disk): wait runs with the
    // gate closed, as Hooks.Wait does in Wait.
    void During(const std::function<void()>& wait);

    // A wait that ends later, outside the caller's frame (the measurement's log line synced on
    // another thread while events go on): the gate is closed from Enter to the matching Leave as
    // during Wait, and Leave is the wait's end (pending work is asked of Later).
    void Enter() noexcept;
    void Leave() { EndWait(); }

    // True while an exchange waits for the instrument (inside Wait, or between Enter and Leave).
    bool Closed() const noexcept { return FWaits > 0; }
    // Since when the gate has been closed (the outermost wait's start); nothing while it is open.
    std::optional<std::chrono::steady_clock::time_point> ClosedSince() const noexcept
    {
        return Closed() ? std::optional(FClosedSince) : std::nullopt;
    }

    // A measurement that falls due: true when it was put off (the gate is closed; it is then
    // pending), false when it may run now.
    bool PutOffMeasurement() noexcept;
    // A change of the output mode: true when it was put off, false when it may be applied now.
    bool PutOffOutputMode() noexcept;
    // A command that opens a modal window: true when it was queued to run after the exchange,
    // false when it may run now (command is then not kept).
    bool PutOff(std::function<void()> command);

    // The output mode changed during a wait and has not been applied yet: a status reply read in
    // the meantime describes the old state.
    bool OutputModePending() const noexcept { return FOutputModePending; }
    // Anything waits for the exchange to end.
    bool Pending() const noexcept { return FMeasurementPending || FOutputModePending || !FAfterExchange.empty(); }

private:
    // The run asked of Later: everything pending is taken at once, so an error (an exception of
    // a hook) leaves nothing half pending. A step that fails ends only itself: the measurement
    // and the commands behind it still run or are handed to Later, and then the first error
    // passes through to Later's caller.
    void RunPending();
    void EndWait(); // the end of one wait, normal or by an exception

    THooks FHooks;
    int FWaits = 0;                                     // exchange waits under way (nested Wait calls)
    std::chrono::steady_clock::time_point FClosedSince; // the outermost wait's start
    bool FMeasurementPending = false;                   // a measurement fell due during a wait
    bool FOutputModePending = false;                    // the output mode changed during a wait
    std::vector<std::function<void()>> FAfterExchange;  // modal commands asked for during a wait
};
