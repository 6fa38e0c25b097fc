#pragma once
// Measuring and placing text. "@" is always shown as itself, never as a symbol.

#include "chrome/draw.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Fl_Box;

namespace vantorel_chrome::text {

// These select the font on FLTK's drawing state, so they also work outside
// a draw handler (once the display is open).
std::int32_t line_height(std::int32_t font, std::int32_t size);
std::int32_t width(std::int32_t font, std::int32_t size, std::string_view text);
// Height of the text wrapped to `wrap_width`.
std::int32_t measure(std::int32_t font, std::int32_t size, std::string_view text, std::int32_t wrap_width);
// Width of its widest line, wrapped the same way. A word wider than
// `wrap_width` has no place to break: it stays whole and passes the width.
std::int32_t measure_width(std::int32_t font, std::int32_t size, std::string_view text, std::int32_t wrap_width);

// FLTK label type that draws and measures its text with symbols off.
int plain_label_type();

// Draws `text` in the box with FLTK's aligned text drawing, symbols off.
void draw(std::string_view text, Rect box, const TextStyle& style, int align);

// A label-only box in the open group; FLTK owns it.
Fl_Box* frame(Rect r, std::string_view text, const TextStyle& style, int align);
// Left, inside (0x14).
Fl_Box* line(Rect r, std::string_view text, const TextStyle& style);
// Left, inside, wrapped (0x94).
Fl_Box* block(Rect r, std::string_view text, const TextStyle& style);

// Whether the frame shows `text` whole in its label style: a one-line frame
// within its width, a wrapped one within its width and height.
bool fits(const Fl_Box& frame, std::string_view text);
// The longest start of `text`, cut between characters and without trailing
// blanks, that fits the frame with "…" after it.
std::string shortened(const Fl_Box& frame, std::string_view text);
// The same for a part of a longer text (a name in a sentence): the longest
// start of `part` with "…" after it whose `whole` fits the frame.
std::string shortened(const Fl_Box& frame, std::string_view part,
                      const std::function<std::string(std::string_view)>& whole);

}  // namespace vantorel_chrome::text
