#pragma once
// Borderless top-level window with the kit's title bar, and rounded cards.

#include "chrome/draw.hpp"
#include "chrome/widget.hpp"
#include "ipc/payload.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Fl_Double_Window;
class Fl_Window;

namespace vantorel_chrome::window {

using vantorel_ipc::payload::ServiceStatus;

struct ChromeSpec {
    std::string title;
    std::optional<ServiceStatus> status;  // source of the accent
    std::int32_t width = 0;
    bool closable = true;
    // Escape does what the close button does, as a dialog's should.
    bool escape_closes = false;
    // The window this one belongs to (a dialog's main window): each time it
    // is shown it is transient for the owner, so a window manager places it
    // over the owner and keeps it above. Not owned; may be deleted first.
    Fl_Window* owner = nullptr;
};

// Title and accent the title bar shows.
struct BarBrand {
    std::string title;
    Color accent = ACCENT_DEFAULT;

    BarBrand(std::string_view title, const std::optional<ServiceStatus>& status);
    // Stores both; false, changing nothing, when both are as stored.
    bool set(std::string_view title, const std::optional<ServiceStatus>& status);
};

// Sizes and places derived from the width, content height and the line
// height of the regular font at size 12.
struct Layout {
    std::int32_t bar_height = 0;
    std::int32_t window_height = 0;
    std::int32_t dot = 0;      // accent dot diameter
    std::int32_t title_x = 0;  // left of the title box
    Rect close;
    bool operator==(const Layout&) const = default;
};
Layout layout(std::int32_t width, std::int32_t content_height, std::int32_t line_height);

inline constexpr std::int32_t WINDOW_X = 120;
inline constexpr std::int32_t WINDOW_Y = 120;

struct Chrome {
    std::int32_t font = 0;
    std::int32_t bold = 1;
    // Set by the close button, or by the window manager's close request when
    // there is one, or by Escape when its ChromeSpec asks for it. The toolkit's
    // defaults never close a kit window.
    std::shared_ptr<bool> closed;
    std::shared_ptr<BarBrand> brand;
    std::unique_ptr<Fl_Double_Window> window;
    Fl_Widget* outline = nullptr;
    PlainWidget* bar = nullptr;
    std::int32_t bar_height = 0;  // content starts at this y
    Tone tone = 1;

    // The window is left as the open group for the caller's content.
    static Chrome open(const ChromeSpec& setup, std::int32_t font, std::int32_t bold, std::int32_t content_height);

    Chrome();
    Chrome(Chrome&&) noexcept;
    Chrome& operator=(Chrome&&) noexcept;
    ~Chrome();

    void end();
    // Shows the window and keeps it in task bars; a shown window is raised.
    void show();
    // For a window that must be seen (a countdown): shows it kept above all
    // other windows, those already kept above and a focused full-screen one
    // included. A window not yet shown comes up so; a shown one is raised
    // and brought to the front (keep_above). False, the window shown all
    // the same, when the display does not know the EWMH atoms.
    bool show_above();
    bool is_open() const;
    // Redraws the bar only on a change; the window label follows the title always.
    void set_brand(std::string_view title, const std::optional<ServiceStatus>& status);
};

// A card in the open group; place controls over it as later siblings.
PlainWidget* card(Rect r, Tone tone);

// Asks the window manager to add or remove one _NET_WM_STATE value (an X
// atom) of the shown window `xid`, as a normal application.
void request_wm_state(unsigned long xid, unsigned long state, unsigned long value, bool add);

// Asks the window manager to keep the shown window above the others and to
// bring it to the front with the keyboard: a window kept above stays under
// a focused full-screen window until it is activated. False, sending
// nothing, when the window is not shown or the display does not know the
// EWMH atoms.
bool keep_above(Fl_Window& window);

}  // namespace vantorel_chrome::window

namespace vantorel_chrome {
using window::Chrome;
using window::ChromeSpec;
}
