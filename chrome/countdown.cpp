#include "chrome/countdown.hpp"

#include "chrome/text.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace vantorel_chrome::countdown {

namespace {

constexpr int LABEL_ALIGN = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;

std::int64_t clock_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

bool is_navigation_key(int key) {
    return key == FL_Tab || key == FL_Left || key == FL_Right || key == FL_Up || key == FL_Down;
}

// The keyboard rests here while no button is the user's choice: it takes the
// focus the window is given as it appears or comes back, never the focus Tab
// or the arrows move, so they go from button to button.
PlainWidget* focus_rest() {
    auto* rest = new PlainWidget(Rect{0, 0, 0, 0});
    rest->set_events([](PlainWidget&, int event) {
        if (event == FL_FOCUS) return !is_navigation_key(Fl::event_key());
        return event == FL_UNFOCUS;
    });
    return rest;
}

}  // namespace

// Follows the X server's map state of a countdown window. Expose, not
// MapNotify, marks it seen: under a reparenting window manager the window is
// mapped while its frame is not yet, and the server exposes it only once
// both are. A later Expose (a window that covered it moved away) is not a
// new appearance; an unmap (iconified, another desktop) ends the stay.
struct ScreenWatch {
    ScreenWatch(Fl_Window& w, Clock c) : window(&w), clock(std::move(c)) {
        if (all().empty()) Fl::add_system_handler(see_all, nullptr);
        all().push_back(this);
    }
    ~ScreenWatch() {
        std::erase(all(), this);
        if (all().empty()) Fl::remove_system_handler(see_all);
    }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // When it came on screen; none while it is off. FLTK makes a new X
    // window each time a hidden window is shown.
    std::optional<std::chrono::steady_clock::time_point> on_screen_since() const {
        if (window->shown() == 0 || shown_xid == 0 || shown_xid != fl_xid(window)) return std::nullopt;
        return since;
    }

private:
    void see(const XEvent& e) {
        if (window->shown() == 0) return;
        const Window xid = fl_xid(window);
        if (e.type == Expose && e.xexpose.window == xid && shown_xid != xid) {
            shown_xid = xid;
            since = clock();
        } else if (e.type == UnmapNotify && e.xunmap.window == xid) {
            shown_xid = 0;
        }
    }

    // The windows watched; FLTK has one handler for all of them.
    static std::vector<ScreenWatch*>& all() {
        static std::vector<ScreenWatch*> watches;
        return watches;
    }
    // Sees every X event before FLTK handles it, and lets FLTK handle it.
    static int see_all(void* event, void*) {
        const XEvent& e = *static_cast<const XEvent*>(event);
        for (ScreenWatch* w : all()) w->see(e);
        return 0;
    }

    Fl_Window* window;
    Clock clock;
    Window shown_xid = 0;  // the X window last exposed, until it is unmapped
    std::chrono::steady_clock::time_point since;
};

std::string countdown_text(std::uint32_t seconds) {
    if (seconds == 0) return "Shutting down\u2026";
    if (seconds == 1) return "This computer will shut down in 1 second.";
    return "This computer will shut down in " + std::to_string(seconds) + " seconds.";
}

std::string lead_text(vantorel_ipc::shutdown::ShutdownCause cause, std::string_view label) {
    const std::string name(label);
    if (cause == vantorel_ipc::shutdown::ShutdownCause::LowBattery) {
        return "The power is out and the battery in UPS \u201c" + name + "\u201d is nearly empty.";
    }
    return "UPS \u201c" + name + "\u201d has been on battery for too long.";
}

std::string fitted_lead(vantorel_ipc::shutdown::ShutdownCause cause, std::string_view label, std::int32_t font) {
    const std::string whole = lead_text(cause, label);
    // A frame of the lead's room, in no window, to fit the sentence to.
    Fl_Group* const open_group = Fl_Group::current();
    Fl_Group::current(nullptr);
    const std::unique_ptr<Fl_Box> room(text::block(
        Rect{0, 0, TEXT_WIDTH, LEAD_LINES * text::line_height(font, 14)}, "", TextStyle{font, 14, 0}));
    Fl_Group::current(open_group);
    if (text::fits(*room, whole)) return whole;
    // The agent's name for the UPS has no bound: a long one would push the
    // countdown line and the buttons off the screen.
    return lead_text(cause, text::shortened(*room, label, [cause](std::string_view start) {
                         return lead_text(cause, start);
                     }));
}

Layout layout(const Heights& h, std::int32_t bar_height, std::int32_t postpone_w, std::int32_t ignore_w) {
    const std::int32_t b = h.button_line + 18;
    Layout l;
    // Top margin 18, gaps 9, 4, 9, 4, 9, bottom margin 18.
    l.content_height = b + h.heading + h.lead + h.line + h.note1 + h.note2 + 71;
    const std::int32_t y0 = bar_height + 18;
    const std::int32_t y1 = y0 + h.heading + 9;
    const std::int32_t y2 = y1 + h.lead + 4;
    const std::int32_t y3 = y2 + h.line + 9;
    const std::int32_t y4 = y3 + h.note1 + 4;
    const std::int32_t y5 = y4 + h.note2 + 9;
    l.heading = Rect{TEXT_X, y0, TEXT_WIDTH, h.heading};
    l.lead = Rect{TEXT_X, y1, TEXT_WIDTH, h.lead};
    l.line = Rect{TEXT_X, y2, TEXT_WIDTH, h.line};
    l.note1 = Rect{TEXT_X, y3, TEXT_WIDTH, h.note1};
    l.note2 = Rect{TEXT_X, y4, TEXT_WIDTH, h.note2};
    l.postpone = Rect{TEXT_X, y5, postpone_w + 36, b};
    l.ignore = Rect{TEXT_X + postpone_w + 36 + 9, y5, ignore_w + 36, b};
    l.offline = Rect{TEXT_X, y5 + h.button_line + 27, TEXT_WIDTH, h.offline};
    return l;
}

CountdownWindow Countdown::open(const Countdown& c) {
    const std::string title = vantorel_theme::product_name(c.status);
    const std::string lead = fitted_lead(c.notice.cause, c.label, c.font);

    Heights h;
    h.heading = text::measure(c.font, 15, heading_text, TEXT_WIDTH);
    h.lead = text::measure(c.font, 14, lead, TEXT_WIDTH);
    // Room for the longest number the line can show.
    h.line = text::measure(c.bold, 14, countdown_text(4294967295u), TEXT_WIDTH);
    h.note1 = text::measure(c.font, 12, note1_text, TEXT_WIDTH);
    h.note2 = text::measure(c.font, 12, note2_text, TEXT_WIDTH);
    h.offline = text::measure(c.font, 12, offline_text, TEXT_WIDTH);
    h.button_line = text::line_height(c.font, 13);
    const std::int32_t postpone_w = text::width(c.font, 13, postpone_text);
    const std::int32_t ignore_w = text::width(c.font, 13, ignore_text);

    // The content height does not depend on the bar height.
    const Layout sized = layout(h, 0, postpone_w, ignore_w);

    CountdownWindow w;
    w.chrome_ = Chrome::open(ChromeSpec{title, c.status, WIDTH, false}, c.font, c.bold, sized.content_height);
    Fl_Double_Window& win = *w.chrome_.window;
    // Children keep their places when the offline note changes the height.
    win.resizable(nullptr);
    w.base_height_ = win.h();

    const Layout l = layout(h, w.chrome_.bar_height, postpone_w, ignore_w);
    const Palette& p = palette(w.chrome_.tone);
    w.rest_ = focus_rest();
    text::frame(l.heading, heading_text, TextStyle{c.font, 15, p.TEXT}, LABEL_ALIGN);
    text::frame(l.lead, lead, TextStyle{c.font, 14, p.TEXT_SECONDARY}, LABEL_ALIGN);
    const std::uint32_t seconds = vantorel_ipc::shutdown::countdown_seconds(c.notice.deadline_ts, clock_now());
    w.line_ = text::frame(l.line, countdown_text(seconds), TextStyle{c.bold, 14, p.DANGER}, LABEL_ALIGN);
    text::frame(l.note1, note1_text, TextStyle{c.font, 12, p.TEXT_MUTED}, LABEL_ALIGN);
    text::frame(l.note2, note2_text, TextStyle{c.font, 12, p.TEXT_MUTED}, LABEL_ALIGN);
    // Both off until the guard is over (set_connected).
    w.postpone_ = button::button(l.postpone, postpone_text, c.font, 1, false);
    w.ignore_ = button::button(l.ignore, ignore_text, c.font, 1, false);
    w.note_ = text::frame(l.offline, "", TextStyle{c.font, 12, p.WARNING}, LABEL_ALIGN);

    w.answer_ = std::make_shared<Answer>(Answer::NoAnswer);
    w.postpone_.set_callback([answer = w.answer_] { *answer = Answer::Defer; });
    w.ignore_.set_callback([answer = w.answer_] { *answer = Answer::Ignore; });

    w.chrome_.end();
    w.clock_ = c.clock;
    // Watching before the window is shown: its first Expose may come at once.
    w.screen_ = std::make_unique<ScreenWatch>(win, c.clock);
    w.kept_above_ = w.chrome_.show_above();
    w.start_guard();

    w.deadline_ = c.notice.deadline_ts;
    w.offline_height_ = w.base_height_ + h.offline + 9;
    w.can_defer_ = c.notice.can_defer;
    return w;
}

CountdownWindow::CountdownWindow() = default;
CountdownWindow::CountdownWindow(CountdownWindow&&) noexcept = default;
CountdownWindow& CountdownWindow::operator=(CountdownWindow&&) noexcept = default;
CountdownWindow::~CountdownWindow() = default;

Fl_Window& CountdownWindow::window() const { return *chrome_.window; }

void CountdownWindow::tick(std::int64_t now) {
    const std::uint32_t s = vantorel_ipc::shutdown::countdown_seconds(deadline_, now);
    if (shown_ == s) return;
    shown_ = s;
    line_->copy_label(countdown_text(s).c_str());
    // A label without a box: the window repaints the area beneath it too.
    redraw_control(*line_, 0);
}

void CountdownWindow::close() { chrome_.window->hide(); }

bool CountdownWindow::on_screen() const { return screen_->on_screen_since().has_value(); }

void CountdownWindow::start_guard() {
    raised_at_ = clock_();
    Fl::focus(rest_);
}

bool CountdownWindow::guard_over() const {
    const auto since = screen_->on_screen_since();
    return since && clock_() >= std::max(*since, raised_at_) + input_guard;
}

void CountdownWindow::raise() {
    kept_above_ = chrome_.show_above();
    start_guard();
    // The buttons off again at once.
    if (last_connected_) set_connected(*last_connected_);
}

void CountdownWindow::set_connected(bool connected) {
    const bool armed = guard_over();
    const std::string wanted_note = connected ? std::string() : std::string(offline_text);
    const bool wanted_postpone = connected && armed && can_defer_;
    const bool wanted_ignore = connected && armed;
    const std::int32_t wanted_height = connected ? base_height_ : offline_height_;

    if (last_connected_ == connected && armed_ == armed && postpone_enabled_ == wanted_postpone &&
        note_text_ == wanted_note) {
        return;
    }

    postpone_.set_enabled(wanted_postpone);
    ignore_.set_enabled(wanted_ignore);
    note_->copy_label(wanted_note.c_str());
    Fl_Double_Window& win = *chrome_.window;
    win.size(win.w(), wanted_height);
    chrome_.outline->size(win.w(), wanted_height);
    win.redraw();
    note_text_ = wanted_note;
    postpone_enabled_ = wanted_postpone;
    last_connected_ = connected;
    armed_ = armed;
}

}  // namespace vantorel_chrome::countdown
