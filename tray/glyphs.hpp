#pragma once
// The icon's glyph for each health, one fixed 16×16 image apiece.

#include "ipc/payload.hpp"
#include "tray/indicator.hpp"

namespace vantorel_tray::glyphs {

// The glyph of `h`; a value outside the enumeration gets Unknown's.
const indicator::Image& glyph(vantorel_ipc::payload::Health h);

}  // namespace vantorel_tray::glyphs
