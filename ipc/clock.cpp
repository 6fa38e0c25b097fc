/*
 * Turns system clock time points into whole seconds since the Unix epoch, with any earlier time
 * giving 0.
 */
#include "ipc/clock.hpp"

namespace vantorel_ipc::clock {

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

std::int64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace vantorel_ipc::clock
