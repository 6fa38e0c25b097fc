// The borderless window, its title bar and close button, and cards.

#include "chrome/icon_png.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"
#include "chrome/window.hpp"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_PNG_Image.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;
using vantorel_ipc::payload::ServiceStatus;

std::optional<ServiceStatus> branded(const char* accent) {
    ServiceStatus s;
    s.branding.accent_color = accent;
    return s;
}

class ChromeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
    }
    void TearDown() override { gui::reset(); }

    static Chrome open(bool closable, int width = 760, int content = 600) {
        Chrome c = Chrome::open(ChromeSpec{"Vantorel UPS", std::nullopt, width, closable}, 0, 1, content);
        c.end();
        return c;
    }
};

TEST_F(ChromeWindow, OpenLaysOutBarOutlineAndCloseButton) {
    const int lh = text::line_height(0, 12);
    Chrome c = open(true);
    const window::Layout l = window::layout(760, 600, lh);
    EXPECT_EQ(c.bar_height, lh + 18);
    EXPECT_EQ(c.tone, 1);
    EXPECT_FALSE(*c.closed);
    EXPECT_EQ(c.window->x(), 120);
    EXPECT_EQ(c.window->y(), 120);
    EXPECT_EQ(c.window->w(), 760);
    EXPECT_EQ(c.window->h(), 600 + c.bar_height);
    EXPECT_EQ(c.window->border(), 0);
    EXPECT_EQ(c.window->box(), FL_FLAT_BOX);
    EXPECT_EQ(c.window->color(), 0x0B0E1600u);
    EXPECT_STREQ(c.window->label(), "Vantorel UPS");

    ASSERT_EQ(c.window->children(), 3);
    EXPECT_EQ(c.window->child(0), c.outline);
    EXPECT_EQ(c.window->child(1), c.bar);
    const Fl_Widget* close = c.window->child(2);
    EXPECT_EQ((Rect{c.outline->x(), c.outline->y(), c.outline->w(), c.outline->h()}),
              (Rect{0, 0, 760, c.window->h()}));
    EXPECT_EQ((Rect{c.bar->x(), c.bar->y(), c.bar->w(), c.bar->h()}), (Rect{0, 0, 760, c.bar_height}));
    EXPECT_EQ((Rect{close->x(), close->y(), close->w(), close->h()}), l.close);
    EXPECT_EQ(c.brand->accent, ACCENT_DEFAULT);
    EXPECT_EQ(c.brand->title, "Vantorel UPS");
}

TEST_F(ChromeWindow, ContentGoesIntoTheOpenWindow) {
    Chrome c = Chrome::open(ChromeSpec{"T", std::nullopt, 300, false}, 0, 1, 100);
    Fl_Widget* card = window::card(Rect{10, c.bar_height + 10, 200, 60}, 1);
    c.end();
    ASSERT_EQ(c.window->children(), 3) << "outline, bar, card: no close button";
    EXPECT_EQ(c.window->child(2), card);
    EXPECT_EQ(card->x(), 10);
    EXPECT_EQ(card->h(), 60);
    EXPECT_EQ(Fl_Group::current(), nullptr);
}

TEST_F(ChromeWindow, BarBrandChangesOnlyWhenTitleOrAccentDiffers) {
    window::BarBrand brand("A", std::nullopt);
    EXPECT_EQ(brand.accent, ACCENT_DEFAULT);
    struct Step {
        const char* title;
        std::optional<ServiceStatus> status;
        bool changed;
        Color accent;
    };
    const Step steps[] = {
        {"A", std::nullopt, false, ACCENT_DEFAULT},
        {"A", branded("#5B8CFF"), false, ACCENT_DEFAULT},  // same colour from the agent
        {"A", branded("#102030"), true, 0x10203000},
        {"B", branded("#102030"), true, 0x10203000},
        {"B", branded("#102030"), false, 0x10203000},
        {"B", branded("not a colour"), true, ACCENT_DEFAULT},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(brand.set(s.title, s.status), s.changed) << s.title;
        EXPECT_EQ(brand.title, s.title);
        EXPECT_EQ(brand.accent, s.accent);
    }
}

TEST_F(ChromeWindow, SetBrandRedrawsBarOnlyOnChangeButAlwaysSetsLabel) {
    Chrome c = open(false);
    c.show();
    Fl::flush();
    c.window->label("stale");
    c.bar->clear_damage();
    c.set_brand("Vantorel UPS", std::nullopt);
    EXPECT_EQ(c.bar->damage(), 0);
    EXPECT_STREQ(c.window->label(), "Vantorel UPS");

    const std::string title = "Acme Power";
    c.set_brand(title, branded("#00FF00"));
    EXPECT_NE(c.bar->damage(), 0);
    EXPECT_STREQ(c.window->label(), "Acme Power");
    EXPECT_NE(c.window->label(), title.c_str()) << "the label is a copy";
    EXPECT_EQ(c.brand->accent, 0x00FF0000u);
}

TEST_F(ChromeWindow, CloseButtonReleaseClosesEvenAfterLeaving) {
    Chrome c = open(true);
    c.show();
    const Fl_Widget* close = c.window->child(2);
    const int cx = close->x() + close->w() / 2;
    const int cy = close->y() + close->h() / 2;

    auto* hover_target = c.window->child(2);
    gui::move(*c.window, cx, cy);
    EXPECT_NE(hover_target->damage(), 0);
    EXPECT_EQ(gui::press(*c.window, cx, cy), 1);
    EXPECT_FALSE(*c.closed);
    gui::move(*c.window, 300, 300);
    EXPECT_EQ(gui::release(*c.window, 300, 300), 1);
    EXPECT_TRUE(*c.closed);
    EXPECT_FALSE(c.is_open());
}

TEST_F(ChromeWindow, EscapeClosesOnlyADialogAndTheWindowManagersRequestActsAsTheCloseButton) {
    struct Case {
        const char* what;
        bool closable;
        bool escape_closes;
    };
    const Case cases[] = {
        {"not closable (the countdown)", false, false},
        {"closable (the main window)", true, false},
        {"a dialog", true, true},
    };
    for (const Case& k : cases) {
        // FLTK hands Escape to the window's callback whether or not a control
        // has the keyboard, and says it was used.
        for (bool focused : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (focused ? ", a control focused" : ""));
            ChromeSpec spec{"Vantorel UPS", std::nullopt, 300, k.closable};
            spec.escape_closes = k.escape_closes;
            Chrome c = Chrome::open(spec, 0, 1, 100);
            Button b = button::button(Rect{20, c.bar_height + 20, 100, 30}, "Focus", 0, 1, true);
            c.end();
            c.show();
            if (focused) b.focus();
            EXPECT_EQ(gui::key(*c.window, FL_Escape, "\x1b"), 1);
            EXPECT_EQ(*c.closed, k.escape_closes);
            EXPECT_EQ(c.is_open(), !k.escape_closes);
            gui::reset();
        }
        Chrome c = Chrome::open(ChromeSpec{"Vantorel UPS", std::nullopt, 300, k.closable}, 0, 1, 100);
        c.end();
        c.show();
        // What FLTK turns WM_DELETE_WINDOW into.
        EXPECT_EQ(Fl::handle(FL_CLOSE, c.window.get()), 1);
        EXPECT_EQ(*c.closed, k.closable);
        EXPECT_EQ(c.is_open(), !k.closable);
        gui::reset();
    }
}

// Which window a shown kit window is transient for; 0 for none.
Window transient_for(const Chrome& c) {
    XSync(fl_display, False);
    Window owner = 0;
    if (XGetTransientForHint(fl_display, fl_xid(c.window.get()), &owner) == 0) return 0;
    return owner;
}

Chrome open_owned(Fl_Window* owner) {
    ChromeSpec spec{"Dialog", std::nullopt, 300, true};
    spec.owner = owner;
    Chrome c = Chrome::open(spec, 0, 1, 100);
    c.end();
    return c;
}

TEST_F(ChromeWindow, OwnedWindowIsTransientForItsOwnerEachTimeItShows) {
    Chrome owner = open(true);
    owner.show();
    // Shown later, this one is the toolkit's first window, not the owner.
    Chrome other = open(false, 200, 100);
    other.show();
    Chrome dialog = open_owned(owner.window.get());
    dialog.show();
    EXPECT_EQ(transient_for(dialog), fl_xid(owner.window.get()));
    EXPECT_EQ(transient_for(other), 0u) << "a window without an owner belongs to none";

    // Shown again, it has a new X window, again transient for the owner.
    dialog.window->hide();
    other.show();
    dialog.show();
    EXPECT_EQ(transient_for(dialog), fl_xid(owner.window.get()));
}

TEST_F(ChromeWindow, OwnedWindowBelongsToNoneWhileItsOwnerIsHiddenOrGone) {
    Chrome other = open(false, 200, 100);
    other.show();
    Chrome dialog;
    {
        Chrome owner = open(true);
        dialog = open_owned(owner.window.get());
        dialog.show();
        EXPECT_EQ(transient_for(dialog), 0u) << "the owner is not shown";
        dialog.window->hide();
    }
    dialog.show();
    EXPECT_EQ(transient_for(dialog), 0u) << "the owner is deleted";
}

TEST_F(ChromeWindow, TitleBarDragMovesTheWindow) {
    for (bool closable : {false, true}) {
        Chrome c = open(closable);
        c.show();
        ASSERT_EQ(gui::press(*c.window, 200, 10), 1);
        EXPECT_EQ(gui::drag(*c.window, 260, 30), 1);
        EXPECT_EQ(c.window->x(), 180);
        EXPECT_EQ(c.window->y(), 140);
        // Window coordinates stay put while the window follows the pointer.
        Fl::e_x_root = 100;
        Fl::e_y_root = 500;
        Fl::handle(FL_DRAG, c.window.get());
        EXPECT_EQ(c.window->x(), 100 - 200);
        EXPECT_EQ(c.window->y(), 500 - 10);
        gui::release(*c.window, 200, 10);
        EXPECT_FALSE(*c.closed);
    }
}

TEST_F(ChromeWindow, BarWithoutWindowStillUsesPushAndDrag) {
    // Widgets removed from the window are the test's to delete.
    PlainWidget* bar = nullptr;
    Fl_Widget* close = nullptr;
    {
        Chrome c = Chrome::open(ChromeSpec{"T", std::nullopt, 300, true}, 0, 1, 50);
        c.end();
        bar = c.bar;
        c.window->remove(bar);
        close = c.window->child(1);  // the close button
        c.window->remove(close);
        EXPECT_EQ(bar->handle(FL_PUSH), 1);
        EXPECT_EQ(bar->handle(FL_DRAG), 1);
        EXPECT_EQ(bar->handle(FL_RELEASE), 0);
        EXPECT_EQ(bar->handle(FL_KEYDOWN), 0);
    }
    delete bar;
    delete close;
}

TEST_F(ChromeWindow, ShownWindowIsInTaskBarsWithClassAndIcon) {
    Chrome c = open(true);
    c.show();
    XSync(fl_display, False);
    const Window xid = fl_xid(c.window.get());
    ASSERT_NE(xid, 0u);

    const Atom skip = XInternAtom(fl_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    for (unsigned long a : gui::window_property(xid, "_NET_WM_STATE", XA_ATOM)) EXPECT_NE(a, skip);

    XClassHint hint{};
    ASSERT_NE(XGetClassHint(fl_display, xid, &hint), 0);
    EXPECT_STRNE(hint.res_class, "FLTK");
    EXPECT_STREQ(hint.res_class, "Chrome_tests") << "named after the program";
    XFree(hint.res_name);
    XFree(hint.res_class);

    const auto icon = gui::window_property(xid, "_NET_WM_ICON", XA_CARDINAL);
    ASSERT_EQ(icon.size(), 2u + 64 * 64);
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon[1], 64u);
}

TEST_F(ChromeWindow, BuiltInIconIsABlueSquareWithAWhiteBolt) {
    const auto bytes = icon::png();
    Fl_PNG_Image image(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(image.fail(), 0);
    ASSERT_EQ(image.w(), 64);
    ASSERT_EQ(image.h(), 64);
    ASSERT_EQ(image.d(), 4);
    const auto* px = reinterpret_cast<const unsigned char*>(image.data()[0]);
    auto at = [&](int x, int y) { return px + (y * 64 + x) * 4; };
    EXPECT_EQ(at(0, 0)[3], 0) << "transparent corner";
    EXPECT_EQ(at(63, 63)[3], 0);
    const unsigned char* edge = at(6, 32);
    EXPECT_EQ(edge[3], 255);
    EXPECT_GT(edge[2], edge[0] + 80) << "blue";
    const unsigned char* bolt = at(32, 32);
    EXPECT_GT(bolt[0], 240);
    EXPECT_GT(bolt[1], 240);
    EXPECT_GT(bolt[2], 240);
}

TEST_F(ChromeWindow, ChromeMovesAsAValue) {
    Chrome a = open(true);
    Fl_Double_Window* w = a.window.get();
    Chrome b = std::move(a);
    EXPECT_EQ(b.window.get(), w);
    EXPECT_EQ(a.window, nullptr);
    EXPECT_FALSE(a.is_open());
}

}  // namespace
