#include "publish/Backoff.h"

#include <algorithm>

namespace {

constexpr int FirstDelayMs = 1000;
constexpr int LongestDelayMs = 10000;

} // namespace

int NextRetryDelayMs(int previousMs)
{
    if (previousMs <= 0)
        return FirstDelayMs;
    return std::min(std::min(previousMs, LongestDelayMs) * 2, LongestDelayMs); // (never overflows)
}
