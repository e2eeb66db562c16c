#pragma once
// Waiting in tests for something the event loop brings about (a reply read, a file written, a
// process's output), without a fixed sleep.

#include <functional>

// Handles events, checking condition every 20 ms, until it holds (true) or timeoutMs has passed
// (false), stretched by TestTimeScale() under emulation (support/Emulation.h). Time-outs are
// generous: they only bound a test that would otherwise hang.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);
