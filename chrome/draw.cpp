/*
 * Draws rounded boxes and ovals with Cairo on the X drawable FLTK is painting, clipped to the
 * parts being redrawn, and falls back to FLTK's own polygon and arc calls when there is no such
 * drawable. rounded_box_radius limits the corner radius, and rounded_box_vertices turns it into a
 * 20-point outline that both drawing paths trace. A CairoScope lives for one shape and flushes on
 * destruction. A ColorScope sets FLTK's drawing colour for the fallback and restores it when the
 * shape returns.
 */
#include "chrome/draw.hpp"

#include "theme/theme.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xregion.h>
#include <cairo/cairo-xlib.h>
#include <cairo/cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vantorel_chrome {

Color focus_ring_color(Tone tone) { return to_color(vantorel_theme::text_on(to_packed(palette(tone).PAGE))); }

// Worked case: w=30, h=12, max_radius=8 gives min(60/5=12, 24/5=4, 8) = 4, with integer division.
// A negative max_radius counts as 0, so the box is square-cornered.
std::int32_t rounded_box_radius(std::int32_t w, std::int32_t h, std::int32_t max_radius) {
    // 64-bit so that 2 * w cannot overflow.
    const std::int64_t r = std::min({2 * std::int64_t{w} / 5, 2 * std::int64_t{h} / 5,
                                     std::int64_t{std::max(max_radius, 0)}});
    // Radii 5 and 7 give visibly uneven arcs with these factors.
    if (r == 5) return 4;
    if (r == 7) return 8;
    return static_cast<std::int32_t>(r);
}

std::array<Point, 20> rounded_box_vertices(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                           std::int32_t max_radius) {
    const double r = rounded_box_radius(w, h, max_radius);
    // The half-pixel offset puts the outline on pixel centres, and x1, y1 are the centres of the
    // last column and row. For example, x=10 and w=20 give x0=10.5 and x1=29.5.
    const double x0 = x + 0.5;
    const double y0 = y + 0.5;
    const double x1 = x0 + w - 1;
    const double y1 = y0 + h - 1;
    // Fractions of r for the three inner points of each corner. Between the x and y offsets a and
    // c swap places, so each corner is symmetric about its diagonal.
    constexpr double a = 0.07612;
    constexpr double b = 0.29289;
    constexpr double c = 0.61732;
    // The outline starts at the left end of the top edge, goes down the left side, along the
    // bottom and up the right side, and ends at the right end of the top edge. Closing the path
    // joins it back to the start.
    return {{
        {x0 + r, y0},         {x0 + c * r, y0 + a * r}, {x0 + b * r, y0 + b * r}, {x0 + a * r, y0 + c * r},
        {x0, y0 + r},         {x0, y1 - r},             {x0 + a * r, y1 - c * r}, {x0 + b * r, y1 - b * r},
        {x0 + c * r, y1 - a * r}, {x0 + r, y1},         {x1 - r, y1},             {x1 - c * r, y1 - a * r},
        {x1 - b * r, y1 - b * r}, {x1 - a * r, y1 - c * r}, {x1, y1 - r},         {x1, y0 + r},
        {x1 - a * r, y0 + c * r}, {x1 - b * r, y0 + b * r}, {x1 - c * r, y0 + a * r}, {x1 - r, y0},
    }};
}

namespace {

// The parts of `box` FLTK is drawing now: the box itself when nothing is
// clipped, else its overlap with each rectangle of the clip region. The
// region's bounding box would also cover widgets between two damaged areas,
// which FLTK does not redraw.
std::vector<Rect> drawn_parts(Rect box) {
    const Fl_Region region = fl_clip_region();
    // A null region means nothing is clipped. The result is empty only when the box misses every
    // clip rectangle.
    if (region == nullptr) return {box};
    std::vector<Rect> parts;
    for (long i = 0; i < region->numRects; ++i) {
        const BOX& r = region->rects[i];
        // The region's x2 and y2 are treated as exclusive edges, like box.x + box.w.
        const int x0 = std::max<int>(box.x, r.x1);
        const int y0 = std::max<int>(box.y, r.y1);
        const int x1 = std::min<int>(box.x + box.w, r.x2);
        const int y1 = std::min<int>(box.y + box.h, r.y2);
        if (x0 < x1 && y0 < y1) parts.push_back(Rect{x0, y0, x1 - x0, y1 - y0});
    }
    return parts;
}

// A Cairo context on the drawable FLTK is drawing into, clipped to what FLTK
// is redrawing around the shape. Destroying it flushes, so text FLTK draws
// afterwards lands on top.
class CairoScope {
public:
    enum class Kind { Ready, NothingVisible, Unavailable };

    CairoScope(int x, int y, int w, int h) {
        Fl_Window* win = Fl_Window::current();
        // If any piece of X state is missing, kind_ stays Unavailable and the caller draws with
        // FLTK instead.
        if (fl_display == nullptr || fl_window == 0 || fl_visual == nullptr || win == nullptr) return;
        const std::vector<Rect> parts = drawn_parts(Rect{x, y, w, h});
        if (parts.empty()) {
            kind_ = Kind::NothingVisible;
            return;
        }
        // The surface spans the whole window, at least 1 by 1. The clip below then limits drawing
        // to the damaged parts.
        surface_ = cairo_xlib_surface_create(fl_display, fl_window, fl_visual->visual, std::max(win->w(), 1),
                                             std::max(win->h(), 1));
        cr_ = cairo_create(surface_);
        // On failure kind_ stays Unavailable. The destructor still frees both the context and the
        // surface.
        if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return;
        for (const Rect& r : parts) cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
        cairo_clip(cr_);
        kind_ = Kind::Ready;
    }
    ~CairoScope() {
        if (cr_ != nullptr) cairo_destroy(cr_);
        if (surface_ != nullptr) {
            cairo_surface_flush(surface_);
            cairo_surface_destroy(surface_);
        }
    }
    CairoScope(const CairoScope&) = delete;
    CairoScope& operator=(const CairoScope&) = delete;

    Kind kind() const { return kind_; }
    cairo_t* cr() const { return cr_; }

    void source(Color color) const {
        unsigned char r = 0, g = 0, b = 0;
        // Splits the FLTK colour into 8-bit components and scales them to Cairo's 0 to 1 range.
        Fl::get_color(color, r, g, b);
        cairo_set_source_rgb(cr_, r / 255.0, g / 255.0, b / 255.0);
    }
    void paint(bool filled) const {
        if (filled) {
            cairo_fill(cr_);
        } else {
            // The 1-pixel width pairs with the half-pixel vertices, so the stroke covers whole
            // pixels.
            cairo_set_line_width(cr_, 1.0);
            cairo_stroke(cr_);
        }
    }

private:
    Kind kind_ = Kind::Unavailable;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

class ColorScope {
public:
    explicit ColorScope(Color color) : saved_(fl_color()) { fl_color(color); }
    ~ColorScope() { fl_color(saved_); }
    ColorScope(const ColorScope&) = delete;
    ColorScope& operator=(const ColorScope&) = delete;

private:
    Fl_Color saved_;
};

}  // namespace

void rounded_box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t max_radius,
                 bool filled, Color color) {
    const ColorScope keep(color);
    const auto vertices = rounded_box_vertices(x, y, w, h, max_radius);
    // The scope reaches one pixel past the box so that anti-aliased edges are included in the
    // visibility check and the clip.
    const CairoScope cairo(x - 1, y - 1, w + 2, h + 2);
    switch (cairo.kind()) {
    case CairoScope::Kind::NothingVisible:
        // Nothing of the box is being redrawn, so neither path draws.
        return;
    case CairoScope::Kind::Ready:
        cairo.source(color);
        cairo_move_to(cairo.cr(), vertices[0].x, vertices[0].y);
        for (std::size_t i = 1; i < vertices.size(); ++i) cairo_line_to(cairo.cr(), vertices[i].x, vertices[i].y);
        cairo_close_path(cairo.cr());
        cairo.paint(filled);
        return;
    case CairoScope::Kind::Unavailable:
        break;
    }
    // No window to draw on (an offscreen or a printer): FLTK's own polygon.
    if (filled) {
        fl_begin_polygon();
    } else {
        fl_begin_loop();
    }
    for (const Point& p : vertices) fl_vertex(p.x, p.y);
    if (filled) {
        fl_end_polygon();
    } else {
        fl_end_loop();
    }
}

void oval(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool filled, Color color) {
    const ColorScope keep(color);
    const CairoScope cairo(x - 1, y - 1, w + 2, h + 2);
    switch (cairo.kind()) {
    case CairoScope::Kind::NothingVisible:
        return;
    case CairoScope::Kind::Ready: {
        // A line runs on pixel centres, half a pixel inside the box edge.
        const double inset = filled ? 0.0 : 0.5;
        const double rx = std::max(w / 2.0 - inset, 0.0);
        const double ry = std::max(h / 2.0 - inset, 0.0);
        // A box too small for any radius draws nothing on the Cairo path.
        if (rx <= 0 || ry <= 0) return;
        cairo.source(color);
        cairo_save(cairo.cr());
        // The unit circle is scaled to the radii. The transform is restored before paint so the
        // stroke stays 1 pixel wide rather than being scaled too.
        cairo_translate(cairo.cr(), x + w / 2.0, y + h / 2.0);
        cairo_scale(cairo.cr(), rx, ry);
        cairo_arc(cairo.cr(), 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cairo.cr());
        cairo.paint(filled);
        return;
    }
    case CairoScope::Kind::Unavailable:
        break;
    }
    if (filled) {
        // The fallback draws the full 360-degree ellipse inscribed in the box.
        fl_pie(x, y, w, h, 0, 360);
    } else {
        fl_arc(x, y, w, h, 0, 360);
    }
}

}  // namespace vantorel_chrome
