#pragma once
// Helpers for tests that need an X display: opening it once, and feeding
// FLTK events through its own dispatch with a chosen event state.

// The kit's headers come before FLTK's X11 header, whose macros (Status,
// None, Bool) would break them.
#include "button.hpp"
#include "font.hpp"
#include "text.hpp"
#include "toggle.hpp"
#include "window.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>

namespace gui {

// Skips the test without a display; opens it and picks the fonts once.
#define GUI_TEST_PRELUDE()                                      \
    do {                                                        \
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY"; \
        gui::open_display();                                    \
    } while (0)

inline vantorel_chrome::font::Slots open_display() {
    static const vantorel_chrome::font::Slots slots = [] {
        fl_open_display();
        return vantorel_chrome::font::resolve();
    }();
    return slots;
}

inline void reset() {
    Fl::pushed(nullptr);
    Fl::focus(nullptr);
    Fl::belowmouse(nullptr);
}

inline void at(const Fl_Window& win, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = win.x() + x;
    Fl::e_y_root = win.y() + y;
}

inline int move(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_state = 0;
    return Fl::handle(FL_MOVE, &win);
}

inline int press(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    return Fl::handle(FL_PUSH, &win);
}

inline int drag(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_state = FL_BUTTON1;
    return Fl::handle(FL_DRAG, &win);
}

inline int release(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = 0;
    return Fl::handle(FL_RELEASE, &win);
}

inline int click(Fl_Window& win, int x, int y) {
    press(win, x, y);
    return release(win, x, y);
}

inline int key(Fl_Window& win, int keysym, const char* text) {
    static char buffer[8];
    std::strncpy(buffer, text, sizeof buffer - 1);
    Fl::e_keysym = keysym;
    Fl::e_text = buffer;
    Fl::e_length = static_cast<int>(std::strlen(buffer));
    Fl::e_state = 0;
    const int used = Fl::handle(FL_KEYDOWN, &win);
    Fl::e_length = 0;
    buffer[0] = 0;
    return used;
}

}  // namespace gui
