#pragma once
// The time both programs hand to their state and pages.

#include <chrono>
#include <cstdint>

namespace vantorel_ipc::clock {

// Whole seconds since the Unix epoch; 0 before it.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);

// The system clock, read now, the same way.
std::int64_t unix_now();

}  // namespace vantorel_ipc::clock
