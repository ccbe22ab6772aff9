#pragma once

#include <algorithm>
#include <vector>

// Percentiles of timings (or any samples) for the benchmarks' tables.
namespace QBBenchStats {

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    size_t count = 0;
};

inline Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
    };
    return {at(0.50), at(0.99), values.back(), values.size()};
}

}  // namespace QBBenchStats
