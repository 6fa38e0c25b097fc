#pragma once
// Theme functions: accent colour, product name, text contrast and card grid.

namespace vantorel_theme {
}  // namespace vantorel_theme
