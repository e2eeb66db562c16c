#pragma once
// Entry points of events. Every slot, timer and start-up step of the program runs its work
// through RunGuarded: an error of ours (EVornError) or any other exception ends the work at that
// point and is shown through the error channel (logger/ErrorChannel.h: the window's box, the
// service's standard error). No exception ever reaches Qt code.

#include <functional>
#include <utility>

void RunGuarded(const std::function<void()>& work) noexcept;

// Wraps work for a Qt connection: connect(button, &QPushButton::clicked, this, Guarded([this] {...})).
template <class Work>
auto Guarded(Work work)
{
    return [work = std::move(work)]() mutable noexcept { RunGuarded(work); };
}
