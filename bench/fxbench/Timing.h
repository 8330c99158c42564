// The benchmark's wall clock and its summary of a run of frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace fxbench {

using Clock = std::chrono::steady_clock;

// The frame interval of the host time the benchmark sends.
constexpr double kFrameSeconds = 1.0 / 30.0;

inline double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return 0.5 * (values[middle - 1] + values[middle]);
}

}  // namespace fxbench
