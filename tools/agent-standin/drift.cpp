#include "tools/agent-standin/drift.hpp"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

struct Wander {
    const char* key;
    double step;    // largest change from one sample to the next
    double spread;  // largest distance from the base value
    double low, high;
};

constexpr Wander wanders[] = {
    {"load_pct", 0.8, 3.0, 0.0, 150.0},
    {"battery_charge", 0.2, 0.6, 0.0, 100.0},
    {"battery_voltage", 0.05, 0.2, 0.0, 1000.0},
    {"input_voltage", 0.8, 2.5, 0.0, 1000.0},
    {"output_voltage", 0.3, 1.0, 0.0, 1000.0},
    {"input_frequency", 0.03, 0.1, 0.0, 100.0},
    {"output_frequency", 0.02, 0.05, 0.0, 100.0},
    {"temperature", 0.1, 0.5, -40.0, 120.0},
};

// Dividing by a whole power of ten gives the double nearest the short decimal.
double round_to(double v, double per_unit) { return std::round(v * per_unit) / per_unit; }

}  // namespace

Json drift(const Json& base, const Json& current, std::mt19937& rng) {
    Json next = current;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const auto& w : wanders) {
        if (!base.contains(w.key) || !current.contains(w.key)) continue;
        if (!base[w.key].is_number() || !current[w.key].is_number()) continue;
        const double centre = base[w.key].get<double>();
        // A value pinned at zero (no input during a power failure) stays there.
        if (centre == 0.0) continue;
        double v = current[w.key].get<double>() + unit(rng) * w.step;
        v = std::clamp(v, centre - w.spread, centre + w.spread);
        next[w.key] = round_to(std::clamp(v, w.low, w.high), w.step < 0.1 ? 100.0 : 10.0);
    }
    if (base.contains("battery_runtime_s") && base["battery_runtime_s"].is_number_unsigned() &&
        current.contains("battery_runtime_s") && current["battery_runtime_s"].is_number_unsigned()) {
        const double centre = base["battery_runtime_s"].get<double>();
        double v = current["battery_runtime_s"].get<double>() + unit(rng) * centre * 0.01;
        v = std::clamp(v, centre * 0.97, centre * 1.03);
        next["battery_runtime_s"] = static_cast<std::uint32_t>(std::max(0.0, std::round(v)));
    }
    return next;
}

}  // namespace standin
