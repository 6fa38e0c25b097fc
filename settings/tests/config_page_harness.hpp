#pragma once
// The main window on the "Configuration" tab, built from a fixed Console,
// with helpers that find the page's widgets and drive them with real
// toolkit events. Widgets are found by the text frames they follow: the
// page creates every row's controls right after its label.
//
//     Page p(privileged_console(two_targets_view()));
//     p.type(p.input_after("Address"), "10.0.0.9");   // then one loop turn
//     p.click(p.widget_after("Version", 2));          // "SNMPv3"
//     p.turn();                                       // the rebuild

// The window headers come before the test helpers, whose X11 header
// defines macros (Status, None) that would break them.
#include "authorize.hpp"
#include "page.hpp"
#include "text.hpp"
#include "window.hpp"

#include "chrome/tests/gui.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Scrollbar.H>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config_page_test {

namespace state = vantorel_settings::state;
namespace form = vantorel_settings::form;
namespace page = vantorel_settings::page;
namespace window = vantorel_settings::window;
namespace authorize = vantorel_settings::authorize;
namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;
namespace payload = vantorel_ipc::payload;

inline constexpr std::int64_t NOW = 1'700'000'000;

// Puts a stand-in `pkaction` first on PATH and asks it once, so this
// process's answer never comes from the machine's polkit. The answer is
// fixed for the life of the process: the result says whether it is the
// one asked for.
inline bool polkit_action_installed(bool installed) {
    static const bool known = [installed] {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "vantorel-config-page-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) return authorize::road_exists();
        const fs::path dir = tmpl;
        {
            std::ofstream out(dir / "pkaction");
            out << "#!/bin/sh\n" << (installed ? "echo it.morvex.vantorel.configure\n" : "exit 1\n");
        }
        fs::permissions(dir / "pkaction", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        const std::string saved = path ? path : "";
        setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);
        const bool answer = authorize::road_exists();
        setenv("PATH", saved.c_str(), 1);
        fs::remove_all(dir);
        return answer;
    }();
    return known == installed;
}

inline std::string label_of(const Fl_Widget* w) {
    return w != nullptr && w->label() != nullptr ? std::string(w->label()) : std::string();
}

inline std::string tooltip_of(const Fl_Widget* w) {
    return w != nullptr && w->tooltip() != nullptr ? std::string(w->tooltip()) : std::string();
}

// A view with an SNMPv2c target (community stored) and an SNMPv3 target
// (both keys stored), read by SNMP, automatic shutdown on.
inline config::ConfigView two_targets_view() {
    config::ConfigView view;
    view.based_on = "rev-1";
    view.source = config::SourceChoice::Snmp;
    config::SnmpTargetView a;
    a.host = "10.0.0.1";
    a.port = 161;
    a.version = config::SnmpVersionChoice::V2c;
    a.name = "Rack A";
    a.community_set = true;
    config::SnmpTargetView b;
    b.host = "ups-b.lan";
    b.port = 1161;
    b.version = config::SnmpVersionChoice::V3;
    b.v3 = config::SnmpV3View{"monitor", config::SecurityLevel::AuthPriv, config::AuthProto::Sha, true,
                              config::PrivProto::Aes, true};
    view.snmp_targets = {a, b};
    view.shutdown = config::ShutdownView{true, "ups-1", 10, 60};
    return view;
}

inline payload::DeviceView device(std::string uid, std::optional<std::string> model) {
    payload::DeviceView d;
    d.device_uid = std::move(uid);
    d.vendor = "Acme";
    d.model = std::move(model);
    return d;
}

// An enrolled agent on a privileged link, with two UPS units and the view.
inline state::Console privileged_console(const config::ConfigView& view) {
    state::Console console;
    console.link = state::Link{state::Link::Connected{true, "2.1.0"}};
    payload::ServiceStatus s;
    s.agent_version = "2.1.0";
    s.agent_id = "agt-42";
    s.enrolled = true;
    s.cloud_url = "https://cloud.example.net/api";
    s.cloud_reachable = true;
    s.last_ship_ts = NOW - 75;
    s.buffer_depth = 7;
    s.source = "snmp";
    s.source_unavailable = "SNMP target ups-b.lan does not answer.";
    s.tick_interval_s = 30;
    console.status = s;
    console.devices = {device("ups-1", "Smart 1500"), device("ups-2", std::nullopt)};
    console.view = view;
    return console;
}

struct Page {
    state::Console console;
    std::optional<window::Shell> shell;
    std::vector<vantorel_ipc::ClientRequest> sent;  // everything the turns handed back
    std::int64_t now = NOW;

    explicit Page(state::Console c, bool installed = false) : console(std::move(c)) {
        gui::open_display();
        if (!polkit_action_installed(installed)) {
            ADD_FAILURE() << "the polkit answer of this process is fixed the other way: run this test on its own";
        }
        gui::reset();
        shell.emplace(window::Shell::open(console));
        Fl_Window& w = win();
        for (int i = 0; i < 500 && !viewable(w); ++i) Fl::wait(0.01);
        EXPECT_TRUE(viewable(w)) << "the window was not shown";
        // Until its first expose event the toolkit draws nothing into it.
        w.wait_for_expose();
        turn();
        // The second tab, as the user selects it.
        const Fl_Widget& strip = *shell->tabs.widget;
        const std::int32_t first = vantorel_chrome::text::width(shell->font, 14, "Status") + 36;
        gui::click(w, strip.x() + first + 20, strip.y() + strip.h() / 2);
        EXPECT_EQ(*shell->cells.tab, 1u) << "the Configuration tab did not take the click";
        turn();
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { gui::reset(); }

    static bool viewable(Fl_Window& w) {
        if (!w.shown()) return false;
        XWindowAttributes a{};
        return XGetWindowAttributes(fl_display, fl_xid(&w), &a) != 0 && a.map_state == IsViewable;
    }

    Fl_Window& win() { return *shell->chrome.window; }
    form::Form& form() { return *shell->cells.form; }

    // One loop turn, then the window drawn as it stands.
    void turn() {
        std::vector<vantorel_ipc::ClientRequest> out = shell->sync(console, now);
        sent.insert(sent.end(), out.begin(), out.end());
        win().redraw();
        Fl::flush();
        XSync(fl_display, False);
    }

    // The page's widgets in the order they were made.
    std::vector<Fl_Widget*> widgets() const {
        std::vector<Fl_Widget*> out;
        Fl_Scroll& s = *shell->scroll;
        for (int i = 0; i < s.children(); ++i) {
            Fl_Widget* w = s.child(i);
            if (w == &s.scrollbar || w == &s.hscrollbar) continue;
            out.push_back(w);
        }
        return out;
    }

    std::vector<Fl_Box*> frames(std::string_view text) const {
        std::vector<Fl_Box*> out;
        for (Fl_Widget* w : widgets()) {
            auto* box = dynamic_cast<Fl_Box*>(w);
            if (box != nullptr && label_of(box) == text) out.push_back(box);
        }
        return out;
    }
    std::size_t frames_labelled(std::string_view text) const { return frames(text).size(); }

    Fl_Box* labelled(std::string_view text, std::size_t nth = 0) const {
        const std::vector<Fl_Box*> all = frames(text);
        if (nth >= all.size()) {
            ADD_FAILURE() << "no frame " << nth << " reads \"" << text << "\"";
            return nullptr;
        }
        return all[nth];
    }

    // The widget made k after `from` (k < 0: before it).
    Fl_Widget* next(const Fl_Widget* from, int k = 1) const {
        const std::vector<Fl_Widget*> all = widgets();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] != from) continue;
            const auto j = static_cast<std::ptrdiff_t>(i) + k;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(all.size())) return all[static_cast<std::size_t>(j)];
        }
        ADD_FAILURE() << "no widget " << k << " places from there";
        return nullptr;
    }
    Fl_Widget* widget_after(std::string_view text, int k, std::size_t nth = 0) const {
        Fl_Box* box = labelled(text, nth);
        return box ? next(box, k) : nullptr;
    }
    Fl_Widget* widget_before(std::string_view text, int k) const { return widget_after(text, -k); }

    // The first text input made after the frame.
    Fl_Input* input_after(std::string_view text, std::size_t nth = 0) const {
        Fl_Box* box = labelled(text, nth);
        bool seen = false;
        for (Fl_Widget* w : widgets()) {
            seen = seen || w == box;
            if (auto* in = dynamic_cast<Fl_Input*>(w); seen && in != nullptr) return in;
        }
        ADD_FAILURE() << "no field after \"" << text << "\"";
        return nullptr;
    }
    static std::string input_value(const Fl_Input* in) {
        return in ? std::string(in->value(), static_cast<std::size_t>(in->size())) : std::string();
    }

    // The controls of a row: what follows its label up to the next label
    // at the row's left edge.
    std::vector<Fl_Widget*> row(std::string_view label, std::size_t nth = 0) const {
        Fl_Box* box = labelled(label, nth);
        std::vector<Fl_Widget*> out;
        if (box == nullptr) return out;
        for (Fl_Widget* w = next(box); w != nullptr && w->x() > box->x(); w = next(w)) {
            out.push_back(w);
            if (w == widgets().back()) break;
        }
        return out;
    }
    // The state text of every credential row with this label.
    std::vector<std::string> row_texts(std::string_view label) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < frames_labelled(label); ++i) {
            const std::vector<Fl_Widget*> r = row(label, i);
            out.push_back(r.empty() || dynamic_cast<Fl_Box*>(r[0]) == nullptr ? "(field)" : label_of(r[0]));
        }
        return out;
    }
    // Buttons of a row: plain widgets that are not the back of a field.
    std::size_t buttons_in_row(std::string_view label, std::size_t nth = 0) const {
        const std::vector<Fl_Widget*> r = row(label, nth);
        std::size_t n = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const bool plain = dynamic_cast<vantorel_chrome::PlainWidget*>(r[i]) != nullptr;
            const bool field_back = i + 1 < r.size() && dynamic_cast<Fl_Input*>(r[i + 1]) != nullptr;
            if (plain && !field_back) ++n;
        }
        return n;
    }

    // Scrolls until the widget shows whole in the page area.
    void reveal(const Fl_Widget* w) {
        if (w == nullptr) return;
        const Fl_Scroll& s = *shell->scroll;
        if (w->y() >= s.y() && w->y() + w->h() <= s.y() + s.h()) return;
        *shell->cells.scroll_offset = shell->applied_offset + (w->y() - (s.y() + 60));
        turn();
    }

    void click(Fl_Widget* w) {
        ASSERT_NE(w, nullptr);
        reveal(w);
        gui::click(win(), w->x() + w->w() / 2, w->y() + w->h() / 2);
    }

    // Replaces the whole text of a field by typing, then runs a turn.
    void type(Fl_Input* in, std::string_view text) {
        ASSERT_NE(in, nullptr);
        click(in);
        ASSERT_EQ(Fl::focus(), in) << "the field did not take the focus";
        in->position(0, in->size());
        if (text.empty()) {
            gui::key(win(), FL_BackSpace, "");
        }
        for (char ch : text) {
            const char one[2] = {ch, 0};
            gui::key(win(), static_cast<unsigned char>(ch), one);
        }
        turn();
    }

    bool save_enabled() const { return shell->live.save && shell->live.save->state->enabled; }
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
        Fl_Box* box = labelled(label, nth);
        if (box == nullptr) return out;
        reveal(box);
        box = labelled(label, nth);
        const std::int32_t b = vantorel_chrome::toggle::box_size(vantorel_chrome::text::line_height(shell->font, 14));
        for (int k = first; k < first + n; ++k) {
            const Fl_Widget* r = next(box, k);
            if (r == nullptr) break;
            const vantorel_chrome::Rect mark{r->x(), r->y() + (r->h() - b) / 2, b, b};
            out.push_back(gui::lit_pixels(win(), mark, vantorel_chrome::SET_A.TEXT) > 0);
        }
        return out;
    }

    // Every widget of the page lies inside the page column; two widgets
    // either do not meet or one holds the other (a card and its content,
    // a field and its input); a one-line frame's text fits its width and a
    // wrapped frame's text fits its height.
    void check_layout() const {
        const std::vector<Fl_Widget*> all = widgets();
        for (const Fl_Widget* w : all) {
            EXPECT_GE(w->x(), page::PAGE_X) << label_of(w);
            EXPECT_LE(w->x() + w->w(), page::PAGE_X + page::PAGE_WIDTH) << label_of(w);
            const std::string text = label_of(w);
            if (text.empty()) continue;
            // The kit's text frames draw over their whole width.
            const int room = w->w();
            if ((w->align() & FL_ALIGN_WRAP) != 0) {
                EXPECT_LE(vantorel_chrome::text::measure(w->labelfont(), w->labelsize(), text, room), w->h())
                    << "\"" << text << "\" is cut off";
            } else {
                EXPECT_LE(vantorel_chrome::text::width(w->labelfont(), w->labelsize(), text), room)
                    << "\"" << text << "\" is cut off";
            }
        }
        const auto holds = [](const Fl_Widget* a, const Fl_Widget* b) {
            return a->x() <= b->x() && a->y() <= b->y() && b->x() + b->w() <= a->x() + a->w() &&
                   b->y() + b->h() <= a->y() + a->h();
        };
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                const Fl_Widget* a = all[i];
                const Fl_Widget* b = all[j];
                const bool apart = a->x() + a->w() <= b->x() || b->x() + b->w() <= a->x() ||
                                   a->y() + a->h() <= b->y() || b->y() + b->h() <= a->y();
                EXPECT_TRUE(apart || holds(a, b) || holds(b, a))
                    << "widgets " << i << " (" << label_of(a) << ") and " << j << " (" << label_of(b) << ") overlap";
            }
        }
    }

    void screenshot(const std::string& name) {
        turn();
        gui::screenshot(win(), name);
    }

    // One picture per screenful, from the top to the end of the page.
    void screenshot_pages(const std::string& name) {
        const std::int32_t view = shell->scroll->h();
        int part = 1;
        for (std::int32_t offset = 0;; offset += view - 40, ++part) {
            *shell->cells.scroll_offset = offset;
            turn();
            gui::screenshot(win(), name + "-" + std::to_string(part));
            if (offset + view >= shell->content_height) break;
        }
        *shell->cells.scroll_offset = 0;
        turn();
    }
};

}  // namespace config_page_test
