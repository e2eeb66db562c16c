#include "logger/ExchangeGate.h"

#include <exception>
#include <utility>

TExchangeGate::TExchangeGate(THooks hooks) : FHooks(std::move(hooks)) {}

void TExchangeGate::Wait(int ms)
{
    During([this, ms] { FHooks.Wait(ms); });
}

void TExchangeGate::Enter() noexcept
{
    if (FWaits++ == 0)
        FClosedSince = std::chrono::steady_clock::now();
}

void TExchangeGate::During(const std::function<void()>& wait)
{
    Enter();
    try {
        wait();
    } catch (...) {
        EndWait();
        throw;
    }
    EndWait();
}

void TExchangeGate::EndWait()
{
    --FWaits;
    // What fell due during the wait runs as soon as the running exchange has ended: Later runs
    // it when control is back in the event loop (or inside the exchange's next wait, where
    // RunPending finds the gate closed and leaves the work pending).
    if (FWaits == 0 && Pending())
        FHooks.Later([this] { RunPending(); });
}

bool TExchangeGate::PutOffMeasurement() noexcept
{
    if (!Closed())
        return false;
    FMeasurementPending = true;
    return true;
}

bool TExchangeGate::PutOffOutputMode() noexcept
{
    if (!Closed())
        return false;
    FOutputModePending = true;
    return true;
}

bool TExchangeGate::PutOff(std::function<void()> command)
{
    if (!Closed())
        return false;
    FAfterExchange.push_back(std::move(command));
    return true;
}

void TExchangeGate::RunPending()
{
    if (Closed())
        return;
    // Everything is taken first, so an error in one step leaves nothing half pending.
    const bool applyOutputMode = std::exchange(FOutputModePending, false);
    const bool measure = std::exchange(FMeasurementPending, false);
    auto afterExchange = std::exchange(FAfterExchange, {});
    // A refused settings write in the output mode must not cost the measurement or the user's
    // About or Export request that waited behind it.
    std::exception_ptr error;
    const auto run = [&error](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    };
    if (applyOutputMode)
        run(FHooks.ApplyOutputMode);
    if (measure)
        run(FHooks.Measure);
    for (auto& command : afterExchange)
        FHooks.Later(std::move(command));
    if (error)
        std::rethrow_exception(error);
}
