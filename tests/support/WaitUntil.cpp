#include "support/WaitUntil.h"

#include "device/Delay.h"
#include "support/Emulation.h"

#include <chrono>

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(timeoutMs));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Delay(20);
    }
    return true;
}
