#pragma once
// Helpers for the page and main-window tests: a stand-in for polkit's
// `pkaction`, and reading a built page back from its widgets.

// The kit's headers (through gui.hpp) come before FLTK's X11 header.
#include "gui.hpp"
#include "authorize.hpp"
#include "page.hpp"
#include "widget.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace page_gui {

using vantorel_chrome::Color;
using vantorel_chrome::PlainWidget;
using vantorel_chrome::Rect;

// Whether the configure action counts as installed in this run: the
// stand-in `pkaction` names it only when this is "1".
inline bool action_installed() {
    const char* v = std::getenv("VANTOREL_TEST_ACTION_INSTALLED");
    return v != nullptr && std::string_view(v) == "1";
}

// Puts a stand-in `pkaction` first on PATH before any page is built, so the
// one polkit question of the process never reaches this machine's polkit.
class PkactionStub : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/vantorel-pkaction-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::filesystem::path script = dir_ / "pkaction";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                << "if [ \"$VANTOREL_TEST_ACTION_INSTALLED\" = 1 ]; then echo it.morvex.vantorel.configure; fi\n";
        }
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        const std::string joined = dir_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        ::setenv("PATH", joined.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

inline Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }

// A kit button uses pointer entry; a card does not.
inline bool is_button(PlainWidget& w) {
    const bool used = w.handle(FL_ENTER) != 0;
    w.handle(FL_LEAVE);
    return used;
}

// A kit button takes keyboard focus only while enabled.
inline bool is_enabled(PlainWidget& w) {
    const bool enabled = w.handle(FL_FOCUS) != 0;
    w.handle(FL_UNFOCUS);
    return enabled;
}

struct Text {
    std::string label;
    Rect r;
    Color color = 0;
    int font = 0;
    int size = 0;
    bool wraps = false;
};

struct ButtonAt {
    PlainWidget* widget = nullptr;
    Rect r;
    bool enabled = false;
};

// The widgets of a built page, in the order they were made.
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
            if (box.x <= t.r.x && t.r.x + t.r.w <= box.x + box.w && box.y <= t.r.y && t.r.y + t.r.h <= box.y + box.h) {
                out.push_back(&t);
            }
        }
        return out;
    }
    std::vector<ButtonAt> buttons_in(Rect box) const {
        std::vector<ButtonAt> out;
        for (const ButtonAt& b : buttons) {
            if (box.x <= b.r.x && b.r.x + b.r.w <= box.x + box.w && box.y <= b.r.y && b.r.y + b.r.h <= box.y + box.h) {
                out.push_back(b);
            }
        }
        return out;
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
            p.texts.push_back(Text{box->label() != nullptr ? box->label() : "", rect_of(*box), box->labelcolor(),
                                   box->labelfont(), box->labelsize(), (box->align() & FL_ALIGN_WRAP) != 0});
        }
    }
    return p;
}

// The bottom of a rectangle.
inline int bottom(const Rect& r) { return r.y + r.h; }

}  // namespace page_gui
