#pragma once
// Readings wander a little between samples, as a real UPS's do.

#include "tools/agent-standin/scenario.hpp"

#include <random>

namespace standin {

// The next reading after `current`: each measured value takes a small random
// step and stays near its value in `base`. Flags and unknown keys are kept.
Json drift(const Json& base, const Json& current, std::mt19937& rng);

}  // namespace standin
