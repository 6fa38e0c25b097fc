#pragma once
// Starting the configuration window program beside the resident, and
// remembering the child so a second request does not open a second window.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vantorel_tray::console {

inline constexpr const char* program_name = "vantorel-settings";

// Why the program was not started.
struct OpenError {
    enum class Kind : std::uint8_t { NoSelf, Missing, Refused };
    Kind kind = Kind::Refused;
    int os_error = 0;            // NoSelf, Refused: the error number
    std::filesystem::path path;  // Missing: the path looked for

    bool operator==(const OpenError&) const = default;
};

// "cannot locate this executable: ...", "... is not there",
// "the system refused to start it: ...".
std::string display_text(const OpenError& e);
// The variant and what it carries: NoSelf(Os { code: 2, message: "..." }),
// Missing("/path").
std::string debug_text(const OpenError& e);

class ConfigWindow {
public:
    ConfigWindow() = default;
    // Looks for the program in `program_dir` instead.
    explicit ConfigWindow(std::filesystem::path program_dir) : program_dir_(std::move(program_dir)) {}
    ConfigWindow(ConfigWindow&& other) noexcept;
    ConfigWindow& operator=(ConfigWindow&& other) noexcept;
    ConfigWindow(const ConfigWindow&) = delete;
    ConfigWindow& operator=(const ConfigWindow&) = delete;
    // Leaves the child running, and says so in the log.
    ~ConfigWindow();

    // True when a child was started, false when the one started earlier still
    // runs. Looks in the directory of this process's resolved executable,
    // or in the one given at construction.
    std::expected<bool, OpenError> open();
    // The same with the program looked for in `dir`.
    std::expected<bool, OpenError> open_in(const std::filesystem::path& dir);

    // Whether the child still runs; a child that has exited is reaped and
    // forgotten.
    bool is_open();

    std::optional<pid_t> pid() const { return child_; }

private:
    std::expected<bool, OpenError> start(const std::filesystem::path& dir);

    std::optional<std::filesystem::path> program_dir_;
    std::optional<pid_t> child_;
};

}  // namespace vantorel_tray::console
