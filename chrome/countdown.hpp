#pragma once
// The automatic-shutdown countdown window: the time left, "Postpone" and
// "Ignore", kept above other windows, with a note when the agent is out of
// reach. Used by the resident only.
//
// The window appears by itself, in front of someone who may be typing or
// clicking elsewhere, so it takes no input meant for another window: no
// button holds the keyboard focus when it appears or is raised, and for its
// first second on screen (input_guard) both buttons are off. Then a click
// answers, and Tab moves the focus to a button that Space or Return press.
//
// "On screen" is the X server's word, not show()'s: a busy window manager
// maps a new window a good while after it is asked to. The second starts at
// the window's first Expose, which the server sends once the window can be
// seen (mapped, and in a mapped frame under a window manager), and starts
// again each time the window comes back after leaving the screen.

#include "chrome/button.hpp"
#include "chrome/draw.hpp"
#include "chrome/window.hpp"
#include "ipc/payload.hpp"
#include "ipc/shutdown.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Fl_Box;
class Fl_Window;

namespace vantorel_chrome::countdown {

using vantorel_ipc::payload::ServiceStatus;
using vantorel_ipc::shutdown::ShutdownNotice;

// The clock of the input guard; tests give one of their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// How long the buttons stay off once the window is on screen, and after a
// raise: what was typed or clicked meanwhile was meant for another window.
inline constexpr std::chrono::seconds input_guard{1};

// The lead takes at most this many lines; a longer UPS name is shortened.
inline constexpr std::int32_t LEAD_LINES = 3;

// What the user chose; the content of the answer cell.
enum class Answer : std::uint8_t { NoAnswer = 0, Defer = 1, Ignore = 2 };

inline constexpr std::string_view heading_text = "Automatic shutdown";
inline constexpr std::string_view note1_text =
    "\u201cIgnore\u201d applies to this power failure only. If the power comes back and fails again, the countdown "
    "starts over.";
inline constexpr std::string_view note2_text =
    "If you ignore this and walk away, the computer will shut down abruptly when the battery runs out, and unsaved "
    "work will be lost.";
inline constexpr std::string_view postpone_text = "Postpone";
inline constexpr std::string_view ignore_text = "Ignore";
inline constexpr std::string_view offline_text =
    "The UPS service is not answering, so these buttons cannot reach it. The countdown is still running and this "
    "computer will still be shut down. To answer, run \u201cvantorel-agent shutdown ignore\u201d (or "
    "\u201cdefer\u201d) from a command prompt, or restart the UPS agent service.";

// "Shutting down…" at 0, else "This computer will shut down in N second(s)."
std::string countdown_text(std::uint32_t seconds);

// The lead sentence naming the UPS by `label`.
std::string lead_text(vantorel_ipc::shutdown::ShutdownCause cause, std::string_view label);
// The lead as the window shows it: `label` shortened with "…" when the
// sentence would take more than LEAD_LINES lines of the regular `font`.
std::string fitted_lead(vantorel_ipc::shutdown::ShutdownCause cause, std::string_view label, std::int32_t font);

inline constexpr std::int32_t WIDTH = 456;
inline constexpr std::int32_t TEXT_X = 18;
inline constexpr std::int32_t TEXT_WIDTH = 420;

// The measured heights the layout is made from.
struct Heights {
    std::int32_t heading = 0;  // H1
    std::int32_t lead = 0;     // H2
    std::int32_t line = 0;     // H3, the countdown line
    std::int32_t note1 = 0;    // H4
    std::int32_t note2 = 0;    // H5
    std::int32_t offline = 0;  // H6
    std::int32_t button_line = 0;  // L, line height of the regular font at 13
    bool operator==(const Heights&) const = default;
};

// Where everything goes, in window coordinates.
struct Layout {
    std::int32_t content_height = 0;  // given to Chrome::open
    Rect heading;
    Rect lead;
    Rect line;
    Rect note1;
    Rect note2;
    Rect postpone;
    Rect ignore;
    Rect offline;
    bool operator==(const Layout&) const = default;
};

// `postpone_w` and `ignore_w` are the text widths of the two button labels.
Layout layout(const Heights& h, std::int32_t bar_height, std::int32_t postpone_w, std::int32_t ignore_w);

class CountdownWindow;
struct ScreenWatch;

// What the window is opened with.
struct Countdown {
    ShutdownNotice notice;
    std::string label;  // the UPS's name
    std::optional<ServiceStatus> status;  // branding
    std::int32_t font = 0;
    std::int32_t bold = 1;
    Clock clock = std::chrono::steady_clock::now;

    // Builds, shows and raises the window, its buttons off until it has been
    // on screen for input_guard. The display must be open.
    static CountdownWindow open(const Countdown& c);
};

class CountdownWindow {
public:
    CountdownWindow(CountdownWindow&&) noexcept;
    CountdownWindow& operator=(CountdownWindow&&) noexcept;
    ~CountdownWindow();

    // Shows the seconds left at `now`, touching the line only on a change.
    void tick(std::int64_t now);
    void close();
    // Shows the window again, above the others and in front, the keyboard
    // on no button and the buttons off for input_guard again: from now when
    // the window is on screen (a raise does not unmap it), else from when it
    // is back.
    void raise();
    // Offline: note shown, both buttons disabled, window taller. The buttons
    // also stay off until the window has been on screen for input_guard:
    // called once a loop turn, this turns them on. Applies only on a change,
    // and always on the first call.
    void set_connected(bool connected);

    Answer answer() const { return *answer_; }

    // For tests and the shell.
    const Chrome& chrome() const { return chrome_; }
    Fl_Window& window() const;
    const Fl_Box& countdown_line() const { return *line_; }
    const Fl_Box& offline_note() const { return *note_; }
    const Button& postpone() const { return postpone_; }
    const Button& ignore() const { return ignore_; }
    // Where the keyboard focus rests while no button has it.
    const PlainWidget& focus_rest() const { return *rest_; }
    std::optional<std::uint32_t> shown_seconds() const { return shown_; }
    std::int32_t base_height() const { return base_height_; }
    std::int32_t offline_height() const { return offline_height_; }
    bool can_defer() const { return can_defer_; }
    // Whether the last keep-above request was sent.
    bool kept_above() const { return kept_above_; }
    // Whether the X server shows the window, as far as the events handled so
    // far tell: exposed since it was last mapped.
    bool on_screen() const;

private:
    friend struct Countdown;
    CountdownWindow();
    void start_guard();
    bool guard_over() const;

    std::optional<std::uint32_t> shown_;
    PlainWidget* rest_ = nullptr;
    Fl_Box* line_ = nullptr;
    Fl_Box* note_ = nullptr;
    Button postpone_;
    Button ignore_;
    Chrome chrome_;
    std::optional<std::string> note_text_;
    bool postpone_enabled_ = false;
    std::optional<bool> last_connected_;
    std::shared_ptr<Answer> answer_;
    std::int64_t deadline_ = 0;
    std::int32_t base_height_ = 0;
    std::int32_t offline_height_ = 0;
    bool can_defer_ = false;
    bool kept_above_ = false;
    Clock clock_;
    // The guard runs from the later of this (the show or the last raise) and
    // the moment the window came on screen.
    std::chrono::steady_clock::time_point raised_at_;
    std::unique_ptr<ScreenWatch> screen_;
    bool armed_ = false;  // the guard was over at the last set_connected
};

}  // namespace vantorel_chrome::countdown

namespace vantorel_chrome {
using countdown::Countdown;
using countdown::CountdownWindow;
}  // namespace vantorel_chrome
