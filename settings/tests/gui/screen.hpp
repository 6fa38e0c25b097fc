#pragma once
// The configuration window under test: the main window opened from a fixed
// Console (shell_driver.hpp), its page read back from the widgets, widgets
// found by the text frames they follow (the page creates every row's
// controls right after its label), and real X events for the pointer and
// the keyboard (xdotool), each waited for until the toolkit has handled it.
//
//     settings_gui::Screen s(consoles::editor_console(consoles::two_targets_view()), settings_gui::CONFIGURATION);
//     s.type(s.input_after("Address"), "10.0.0.9");   // then one loop turn
//     s.click(s.widget_after("Version", 2));          // "SNMPv3"
//     s.turn();                                       // the rebuild
//
// Builders can also be run on their own, into a plain window: `PageBuild`.

// GoogleTest and the window headers come before FLTK's X11 header, whose
// macros (Status, None) would break them.
#include <gtest/gtest.h>

#include "chrome/text.hpp"
#include "chrome/toggle.hpp"
#include "chrome/widget.hpp"
#include "settings/authorize.hpp"
#include "settings/page.hpp"

#include "settings/tests/shell_driver.hpp"

#include "chrome/tests/gui.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_gui {

namespace page = vantorel_settings::page;
namespace text = vantorel_chrome::text;
using consoles::NOW;
using shell_driver::pump_until;
using vantorel_chrome::Color;
using vantorel_chrome::PlainWidget;
using vantorel_chrome::Rect;
using vantorel_settings::state::Console;

inline constexpr page::Tab CONFIGURATION = page::Tab::ConfigurationTab;

inline std::string label_of(const Fl_Widget* w) {
    return w != nullptr && w->label() != nullptr ? std::string(w->label()) : std::string();
}

inline std::string tooltip_of(const Fl_Widget* w) {
    return w != nullptr && w->tooltip() != nullptr ? std::string(w->tooltip()) : std::string();
}

inline Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }

// The bottom of a rectangle.
inline int bottom(const Rect& r) { return r.y + r.h; }

// ---- a built page read back from its widgets

// A kit button uses pointer entry; a card does not.
inline bool is_button(PlainWidget& w) {
    const bool used = w.handle(FL_ENTER) != 0;
    w.handle(FL_LEAVE);
    return used;
}

// A kit button takes keyboard focus only while enabled. The one that holds
// the keyboard keeps it.
inline bool is_enabled(PlainWidget& w) {
    const bool enabled = w.handle(FL_FOCUS) != 0;
    if (Fl::focus() != &w) w.handle(FL_UNFOCUS);
    return enabled;
}

struct Text {
    std::string label;
    Rect r;
    Color color = 0;
    int font = 0;
    int size = 0;
    bool wraps = false;
    std::string tooltip;
};

struct ButtonAt {
    PlainWidget* widget = nullptr;
    Rect r;
    bool enabled = false;
};

// The texts, cards and buttons of a built page, in the order they were made.
struct Page {
    std::vector<Text> texts;
    std::vector<Rect> cards;
    std::vector<ButtonAt> buttons;

    const Text* find(std::string_view label) const {
        for (const Text& t : texts) {
            if (t.label == label) return &t;
        }
        return nullptr;
    }
    // The text right of a row's label, on the same line.
    const Text* value_of(std::string_view label) const {
        const Text* l = find(label);
        if (l == nullptr) return nullptr;
        for (const Text& t : texts) {
            if (t.r.y == l->r.y && t.r.x == l->r.x + l->r.w) return &t;
        }
        return nullptr;
    }
    // Everything drawn inside a rectangle (a card).
    std::vector<const Text*> texts_in(Rect box) const {
        std::vector<const Text*> out;
        for (const Text& t : texts) {
            if (holds(box, t.r)) out.push_back(&t);
        }
        return out;
    }
    std::vector<ButtonAt> buttons_in(Rect box) const {
        std::vector<ButtonAt> out;
        for (const ButtonAt& b : buttons) {
            if (holds(box, b.r)) out.push_back(b);
        }
        return out;
    }
    static bool holds(const Rect& a, const Rect& b) {
        return a.x <= b.x && b.x + b.w <= a.x + a.w && a.y <= b.y && b.y + b.h <= a.y + a.h;
    }
};

inline Page read_page(Fl_Group& g) {
    Page p;
    for (int i = 0; i < g.children(); ++i) {
        Fl_Widget* w = g.child(i);
        if (!w->visible()) continue;  // a scroll group's own scroll bars
        if (auto* plain = dynamic_cast<PlainWidget*>(w)) {
            if (is_button(*plain)) {
                p.buttons.push_back(ButtonAt{plain, rect_of(*plain), is_enabled(*plain)});
            } else {
                p.cards.push_back(rect_of(*plain));
            }
        } else if (auto* box = dynamic_cast<Fl_Box*>(w)) {
            p.texts.push_back(Text{label_of(box), rect_of(*box), box->labelcolor(), box->labelfont(),
                                   box->labelsize(), (box->align() & FL_ALIGN_WRAP) != 0, tooltip_of(box)});
        }
    }
    return p;
}

// ---- page builders run on their own, into a plain window never shown

class PageBuild : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        fonts = gui::open_display();
        pkaction_stub::install();
        win = std::make_unique<Fl_Double_Window>(0, 0, 760, 4000);
        win->end();
        cells = page::Cells::make();
    }
    void TearDown() override {
        win.reset();
        Fl_Group::current(nullptr);
    }

    page::Build build_context(const Console& c) {
        return page::Build{c, cells.form, cells.outbox, cells.rebuild, cells.enrol, cells.pending, live,
                           fonts.regular, fonts.bold};
    }
    int lh(int size) const { return text::line_height(fonts.regular, size); }
    int tw(int size, const std::string& s) const { return text::width(fonts.regular, size, s); }
    int wrapped(int size, const std::string& s, int width) const {
        return std::max(text::measure(fonts.regular, size, s, width), lh(size));
    }

    vantorel_chrome::font::Slots fonts;
    std::unique_ptr<Fl_Double_Window> win;
    page::Cells cells;
    page::Live live;
};

// ---- the main window, driven with real X events

class Screen : public shell_driver::Driver {
public:
    Screen() = default;
    explicit Screen(Console c, page::Tab tab = page::Tab::StatusTab) { open(std::move(c), tab); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { gui::reset(); }

    // Opens the window with the pointer away from it and runs its first
    // turn; `tab` Configuration then selects it with a click on the strip,
    // as the user does, and runs the turn that builds it.
    void open(Console c, page::Tab tab = page::Tab::StatusTab) {
        gui::open_display();
        gui::reset();
        Fl::event_dispatch(gui::counting_dispatch);
        xdotool("mousemove 1270 1010");
        EXPECT_TRUE(Driver::open(std::move(c))) << "the window was not shown";
        EXPECT_EQ(vantorel_settings::authorize::road_exists(), pkaction_stub::action_installed())
            << "the polkit answer did not come from the stand-in";
        if (tab == CONFIGURATION) {
            const Fl_Widget& strip = *shell->tabs.widget;
            const int first = text::width(shell->font, 14, "Status") + 36;
            click_at(strip.x() + first + 20, strip.y() + strip.h() / 2);
            EXPECT_EQ(*shell->cells.tab, CONFIGURATION) << "the Configuration tab did not take the click";
            turn();
        }
    }

    Page page() { return read_page(scroll()); }

    // ---- finders

    // The page's widgets in the order they were made.
    std::vector<Fl_Widget*> widgets() {
        std::vector<Fl_Widget*> out;
        Fl_Scroll& s = scroll();
        for (int i = 0; i < s.children(); ++i) {
            Fl_Widget* w = s.child(i);
            if (w == &s.scrollbar || w == &s.hscrollbar) continue;
            out.push_back(w);
        }
        return out;
    }

    std::vector<Fl_Box*> frames(std::string_view label) {
        std::vector<Fl_Box*> out;
        for (Fl_Widget* w : widgets()) {
            auto* box = dynamic_cast<Fl_Box*>(w);
            if (box != nullptr && label_of(box) == label) out.push_back(box);
        }
        return out;
    }
    std::size_t frames_labelled(std::string_view label) { return frames(label).size(); }

    Fl_Box* labelled(std::string_view label, std::size_t nth = 0) {
        const std::vector<Fl_Box*> all = frames(label);
        if (nth >= all.size()) {
            ADD_FAILURE() << "no frame " << nth << " reads \"" << label << "\"";
            return nullptr;
        }
        return all[nth];
    }

    // The widget made k after `from` (k < 0: before it).
    Fl_Widget* next(const Fl_Widget* from, int k = 1) {
        const std::vector<Fl_Widget*> all = widgets();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] != from) continue;
            const auto j = static_cast<std::ptrdiff_t>(i) + k;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(all.size())) return all[static_cast<std::size_t>(j)];
        }
        ADD_FAILURE() << "no widget " << k << " places from there";
        return nullptr;
    }
    Fl_Widget* widget_after(std::string_view label, int k, std::size_t nth = 0) {
        Fl_Box* box = labelled(label, nth);
        return box ? next(box, k) : nullptr;
    }
    Fl_Widget* widget_before(std::string_view label, int k) { return widget_after(label, -k); }

    // The first text input made after the frame.
    Fl_Input* input_after(std::string_view label, std::size_t nth = 0) {
        Fl_Box* box = labelled(label, nth);
        bool seen = false;
        for (Fl_Widget* w : widgets()) {
            seen = seen || w == box;
            if (auto* in = dynamic_cast<Fl_Input*>(w); seen && in != nullptr) return in;
        }
        ADD_FAILURE() << "no field after \"" << label << "\"";
        return nullptr;
    }
    static std::string input_value(const Fl_Input* in) {
        return in ? std::string(in->value(), static_cast<std::size_t>(in->size())) : std::string();
    }

    // The controls of a row: what follows its label up to the next label
    // at the row's left edge.
    std::vector<Fl_Widget*> row(std::string_view label, std::size_t nth = 0) {
        Fl_Box* box = labelled(label, nth);
        std::vector<Fl_Widget*> out;
        if (box == nullptr) return out;
        const Fl_Widget* last = widgets().back();
        for (Fl_Widget* w = next(box); w != nullptr && w->x() > box->x(); w = next(w)) {
            out.push_back(w);
            if (w == last) break;
        }
        return out;
    }
    // The state text of every credential row with this label.
    std::vector<std::string> row_texts(std::string_view label) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < frames_labelled(label); ++i) {
            const std::vector<Fl_Widget*> r = row(label, i);
            out.push_back(r.empty() || dynamic_cast<Fl_Box*>(r[0]) == nullptr ? "(field)" : label_of(r[0]));
        }
        return out;
    }
    // Buttons of a row: plain widgets that are not the back of a field.
    std::size_t buttons_in_row(std::string_view label, std::size_t nth = 0) {
        const std::vector<Fl_Widget*> r = row(label, nth);
        std::size_t n = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const bool plain = dynamic_cast<PlainWidget*>(r[i]) != nullptr;
            const bool field_back = i + 1 < r.size() && dynamic_cast<Fl_Input*>(r[i + 1]) != nullptr;
            if (plain && !field_back) ++n;
        }
        return n;
    }

    bool save_enabled() const { return shell->live.save && shell->live.save->state->enabled; }
    // Clicks "Save" and runs the turn: what that turn sent, when it is one
    // save request; none otherwise.
    std::optional<vantorel_ipc::ClientRequest::SaveConfig> click_save() {
        sent.clear();
        click(shell->live.save->widget);
        turn();
        if (sent.size() != 1) return std::nullopt;
        const auto* save = std::get_if<vantorel_ipc::ClientRequest::SaveConfig>(&sent[0].value);
        return save ? std::optional(*save) : std::nullopt;
    }
    bool test_enabled(std::size_t i) const { return shell->live.targets.at(i).test.state->enabled; }

    std::vector<std::string> diagnostics() const {
        std::vector<std::string> out;
        for (Fl_Box* b : shell->live.diagnostics) out.push_back(label_of(b));
        return out;
    }
    std::vector<std::string> event_lines() const {
        std::vector<std::string> out;
        for (Fl_Box* b : shell->live.events) out.push_back(label_of(b));
        return out;
    }

    // Whether each of the n radios from the `first` widget after the label
    // shows its mark, read from the screen.
    std::vector<bool> radios_on(std::string_view label, int n, std::size_t nth = 0, int first = 1) {
        std::vector<bool> out;
        if (labelled(label, nth) == nullptr) return out;
        reveal(labelled(label, nth));
        draw();
        Fl_Box* box = labelled(label, nth);
        const std::int32_t b = vantorel_chrome::toggle::box_size(text::line_height(shell->font, 14));
        for (int k = first; k < first + n; ++k) {
            const Fl_Widget* r = next(box, k);
            if (r == nullptr) break;
            const Rect mark{r->x(), r->y() + (r->h() - b) / 2, b, b};
            out.push_back(gui::lit_pixels(window(), mark, vantorel_chrome::SET_A.TEXT) > 0);
        }
        return out;
    }

    // ---- real events

    void xdotool(const std::string& args) { gui::xdotool(args); }

    // Where a point of the window is on the screen, as xdotool takes it.
    std::string screen_point(int x, int y) {
        return std::to_string(window().x() + x) + " " + std::to_string(window().y() + y);
    }

    // Moves the pointer to the middle of `r` and waits until the toolkit saw
    // it there (over `expect`, when given).
    void point_at(const Rect& r, const Fl_Widget* expect = nullptr) {
        xdotool("mousemove " + screen_point(r.x + r.w / 2, r.y + r.h / 2));
        if (expect != nullptr) {
            ASSERT_TRUE(pump_until([&] { return Fl::belowmouse() == expect; }));
        } else {
            ASSERT_TRUE(pump_until([&] { return Fl::event_inside(r.x, r.y, r.w, r.h) != 0; }));
        }
    }

    // Clicks at a point of the window and waits until the release is handled.
    void click_at(int x, int y) {
        const std::uint64_t before = gui::handled().releases;
        xdotool("mousemove " + screen_point(x, y) + " click 1");
        EXPECT_TRUE(pump_until([before] { return gui::handled().releases > before; })) << "the click did not arrive";
    }

    // Presses the button at a point of the window and holds it, until the
    // press is handled; `release` lets go wherever the pointer is.
    void press_at(int x, int y) {
        const std::uint64_t before = gui::handled().pushes;
        xdotool("mousemove " + screen_point(x, y) + " mousedown 1");
        EXPECT_TRUE(pump_until([before] { return gui::handled().pushes > before; })) << "the press did not arrive";
    }
    void press(const Fl_Widget* w) {
        ASSERT_NE(w, nullptr);
        reveal(w);
        press_at(w->x() + w->w() / 2, w->y() + w->h() / 2);
    }
    void release() {
        const std::uint64_t before = gui::handled().releases;
        xdotool("mouseup 1");
        EXPECT_TRUE(pump_until([before] { return gui::handled().releases > before; })) << "the release did not arrive";
    }

    // Sends the text as key presses, quoted for the shell.
    void xdotool_type(std::string_view typed) {
        std::string quoted;
        for (char ch : typed) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        xdotool("type --delay 0 -- '" + quoted + "'");
    }

    // Types at the keyboard focus, wherever it is, until the toolkit has
    // handled every key.
    void type_here(std::string_view typed) {
        const std::uint64_t before = gui::handled().keys;
        xdotool_type(typed);
        EXPECT_TRUE(pump_until([&] { return gui::handled().keys >= before + typed.size(); })) << "typed \"" << typed << "\"";
    }
    void key_here(const std::string& keysym) {
        const std::uint64_t before = gui::handled().keys;
        xdotool("key " + keysym);
        EXPECT_TRUE(pump_until([&] { return gui::handled().keys > before; })) << keysym;
    }

    // Scrolls until the widget shows whole, then clicks its middle.
    void click(Fl_Widget* w) {
        ASSERT_NE(w, nullptr);
        reveal(w);
        click_at(w->x() + w->w() / 2, w->y() + w->h() / 2);
    }

    // Replaces the whole text of a field by typing, then runs a turn.
    void type(Fl_Input* in, std::string_view typed) {
        ASSERT_NE(in, nullptr);
        click(in);
        ASSERT_EQ(Fl::focus(), in) << "the field did not take the focus";
        in->position(0, in->size());
        const std::uint64_t before = gui::handled().keys;
        std::uint64_t strokes = 1;
        if (typed.empty()) {
            xdotool("key BackSpace");
        } else {
            xdotool_type(typed);
            strokes = typed.size();
        }
        EXPECT_TRUE(pump_until([&] { return gui::handled().keys >= before + strokes && input_value(in) == typed; }))
            << "typed \"" << typed << "\", the field reads \"" << input_value(in) << "\"";
        turn();
    }

    // Scrolls until the widget shows whole in the page area.
    void reveal(const Fl_Widget* w) {
        if (w == nullptr) return;
        const Fl_Scroll& s = scroll();
        if (w->y() >= s.y() && w->y() + w->h() <= s.y() + s.h()) return;
        *shell->cells.scroll_offset = shell->applied_offset + (w->y() - (s.y() + 60));
        turn();
    }

    // ---- what a person checks on a screenshot

    // Every widget of the page lies inside the page column; two widgets
    // either do not meet or one holds the other (a card and its content, a
    // field and its input); a frame's text fits its width and height
    // (wrapped, its widest line: a word with no place to break passes it).
    void check_layout() {
        const std::vector<Fl_Widget*> all = widgets();
        for (const Fl_Widget* w : all) {
            EXPECT_GE(w->x(), page::PAGE_X) << label_of(w);
            EXPECT_LE(w->x() + w->w(), page::PAGE_X + page::PAGE_WIDTH) << label_of(w);
            const std::string label = label_of(w);
            if (label.empty()) continue;
            // The kit's text frames draw over their whole width.
            if ((w->align() & FL_ALIGN_WRAP) != 0) {
                EXPECT_LE(text::measure(w->labelfont(), w->labelsize(), label, w->w()), w->h())
                    << "\"" << label << "\" is cut off";
                EXPECT_LE(text::measure_width(w->labelfont(), w->labelsize(), label, w->w()), w->w())
                    << "\"" << label << "\" runs past its frame";
            } else {
                EXPECT_LE(text::width(w->labelfont(), w->labelsize(), label), w->w())
                    << "\"" << label << "\" is cut off";
                EXPECT_LE(text::line_height(w->labelfont(), w->labelsize()), w->h())
                    << "\"" << label << "\" is cut off";
            }
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                const Fl_Widget* a = all[i];
                const Fl_Widget* b = all[j];
                const bool apart = a->x() + a->w() <= b->x() || b->x() + b->w() <= a->x() ||
                                   a->y() + a->h() <= b->y() || b->y() + b->h() <= a->y();
                EXPECT_TRUE(apart || Page::holds(rect_of(*a), rect_of(*b)) || Page::holds(rect_of(*b), rect_of(*a)))
                    << "widgets " << i << " (" << label_of(a) << ") and " << j << " (" << label_of(b) << ") overlap";
            }
        }
    }

    // The window as it stands, into VANTOREL_SCREENSHOT_DIR (a name may
    // start with a folder of it).
    void screenshot(const std::string& name) {
        turn();
        draw();
        gui::screenshot(window(), name);
    }

    // One picture per screenful, from the top to the end of the page.
    void screenshot_pages(const std::string& name) {
        const std::int32_t view = scroll().h();
        int part = 1;
        for (std::int32_t offset = 0;; offset += view - 40, ++part) {
            *shell->cells.scroll_offset = offset;
            screenshot(name + "-" + std::to_string(part));
            if (offset + view >= shell->content_height) break;
        }
        *shell->cells.scroll_offset = 0;
        turn();
    }
};

}  // namespace settings_gui
