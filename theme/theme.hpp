#pragma once
// Theme functions: accent colour, product name, text contrast and card grid.

#include "ipc/branding.hpp"
#include "ipc/payload.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace vantorel_theme {

using vantorel_ipc::branding::PackedColor;

// The agent's accent, or #5B8CFF (packed 0xFF8C5B) while no status is known.
PackedColor accent(const std::optional<vantorel_ipc::payload::ServiceStatus>& status);

// The agent's display name, or "UPS" while no status is known.
std::string product_name(const std::optional<vantorel_ipc::payload::ServiceStatus>& status);

// Black or white, whichever reads better on `color`.
PackedColor text_on(PackedColor color);

// Columns of 280..380-pixel cards with 18-pixel gaps that fit in `width`;
// at least 1.
std::size_t card_columns(float width);

// Width of each of `columns` cards sharing `width`, within 1..380.
float card_width(float width, std::size_t columns);

}  // namespace vantorel_theme
