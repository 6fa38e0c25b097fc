/*
 * Appends timestamped one-line entries to a file, to standard error, or nowhere. open chooses the
 * target once, and write formats each entry and flushes it at once. The destructor closes the
 * stream only when open itself opened a file, never standard error.
 */
#include "tools/agent-standin/transcript.hpp"

#include <chrono>
#include <ctime>

namespace standin {

Transcript::~Transcript() {
    if (owned_) std::fclose(file_);
}

bool Transcript::open(const std::string& path) {
    // An empty path leaves file_ null, so every write is skipped, yet it still counts as success.
    // A failed fopen returns false.
    if (path.empty()) return true;
    if (path == "-") {
        file_ = stderr;
        return true;
    }
    file_ = std::fopen(path.c_str(), "a");
    owned_ = file_ != nullptr;
    return owned_;
}

void Transcript::write(int session, std::string_view what, std::string_view text) {
    if (!file_) return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Only the part below a whole second is kept: for 12.345678 s since the epoch this is 345678.
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char when[40];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
    const std::string who = session > 0 ? "#" + std::to_string(session) : "-";
    std::fprintf(file_, "%s.%06lldZ %s %.*s %.*s\n", when, static_cast<long long>(micros), who.c_str(),
                 static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()), text.data());
    // Tests read the file while the stand-in runs.
    std::fflush(file_);
}

}  // namespace standin
