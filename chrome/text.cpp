#include "chrome/text.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <string>
#include <utility>
#include <vector>

namespace vantorel_chrome::text {

namespace {

void draw_plain_label(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
    fl_font(label->font, label->size);
    fl_color(label->color);
    fl_draw(label->value, x, y, w, h, align, label->image, 0);
}

void measure_plain_label(const Fl_Label* label, int& w, int& h) {
    fl_font(label->font, label->size);
    fl_measure(label->value, w, h, 0);
}

// FLTK draws a left- or right-aligned label 3 pixels in from each side of
// its widget. Texts are measured at the width of their frame, so a frame
// draws its label over the whole of itself: what fits when measured fits
// when drawn.
class TextFrame : public Fl_Box {
public:
    using Fl_Box::Fl_Box;

protected:
    void draw() override {
        draw_box();
        draw_label(x(), y(), w(), h(), align());
    }
};

}  // namespace

int plain_label_type() {
    static const int type = [] {
        Fl::set_labeltype(FL_FREE_LABELTYPE, draw_plain_label, measure_plain_label);
        return static_cast<int>(FL_FREE_LABELTYPE);
    }();
    return type;
}

std::int32_t line_height(std::int32_t font, std::int32_t size) {
    fl_font(font, size);
    return fl_height();
}

std::int32_t width(std::int32_t font, std::int32_t size, std::string_view text) {
    fl_font(font, size);
    return static_cast<std::int32_t>(fl_width(text.data(), static_cast<int>(text.size())));
}

namespace {

// The width of the widest line and the height of `text` wrapped at
// `wrap_width`, as FLTK lays it out.
std::pair<int, int> wrapped_box(std::int32_t font, std::int32_t size, std::string_view text, std::int32_t wrap_width) {
    fl_font(font, size);
    const std::string s(text);
    int w = wrap_width;
    int h = 0;
    fl_measure(s.c_str(), w, h, 0);
    return {w, h};
}

}  // namespace

std::int32_t measure(std::int32_t font, std::int32_t size, std::string_view text, std::int32_t wrap_width) {
    return wrapped_box(font, size, text, wrap_width).second;
}

std::int32_t measure_width(std::int32_t font, std::int32_t size, std::string_view text, std::int32_t wrap_width) {
    return wrapped_box(font, size, text, wrap_width).first;
}

void draw(std::string_view text, Rect box, const TextStyle& style, int align) {
    const std::string s(text);
    const Fl_Color saved = fl_color();
    fl_font(style.font, style.size);
    fl_color(style.color);
    fl_draw(s.c_str(), box.x, box.y, box.w, box.h, static_cast<Fl_Align>(align), nullptr, 0);
    fl_color(saved);
}

Fl_Box* frame(Rect r, std::string_view text, const TextStyle& style, int align) {
    Fl_Box* box = new TextFrame(r.x, r.y, r.w, r.h);
    box->box(FL_NO_BOX);
    box->copy_label(std::string(text).c_str());
    box->labeltype(static_cast<Fl_Labeltype>(plain_label_type()));
    box->labelfont(style.font);
    box->labelsize(style.size);
    box->labelcolor(style.color);
    box->align(static_cast<Fl_Align>(align));
    return box;
}

Fl_Box* line(Rect r, std::string_view text, const TextStyle& style) {
    return frame(r, text, style, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

Fl_Box* block(Rect r, std::string_view text, const TextStyle& style) {
    return frame(r, text, style, FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
}

bool fits(const Fl_Box& frame, std::string_view text) {
    const std::int32_t font = frame.labelfont();
    const std::int32_t size = frame.labelsize();
    if ((frame.align() & FL_ALIGN_WRAP) != 0) {
        return measure_width(font, size, text, frame.w()) <= frame.w() &&
               measure(font, size, text, frame.w()) <= frame.h();
    }
    return width(font, size, text) <= frame.w();
}

std::string shortened(const Fl_Box& frame, std::string_view text) {
    return shortened(frame, text, [](std::string_view s) { return std::string(s); });
}

std::string shortened(const Fl_Box& frame, std::string_view text,
                      const std::function<std::string(std::string_view)>& whole) {
    std::vector<std::size_t> cuts;  // character boundaries, from the left
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    }
    std::size_t lo = 0;  // cuts[lo] fits (an empty start always does)
    std::size_t hi = cuts.size();
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (fits(frame, whole(std::string(text.substr(0, cuts[mid])) + "\u2026"))) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    std::string out(text.substr(0, cuts.empty() ? 0 : cuts[lo]));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\u2026";
}

}  // namespace vantorel_chrome::text
