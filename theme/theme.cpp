/*
 * Brand lookups fall back to fixed defaults while no status is known. The card grid maths runs in
 * single precision, turns non-finite widths into fixed results and saturates counts.
 */
#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel_theme {

namespace branding = vantorel_ipc::branding;

PackedColor accent(const std::optional<vantorel_ipc::payload::ServiceStatus>& status) {
    return status ? branding::accent(status->branding) : branding::default_accent;
}

std::string product_name(const std::optional<vantorel_ipc::payload::ServiceStatus>& status) {
    return status ? branding::product_name(status->branding) : std::string("UPS");
}

PackedColor text_on(PackedColor color) { return branding::text_on(color); }

std::size_t card_columns(float width) {
    if (!std::isfinite(width) || width < 280.0f) return 1;
    // n cards of at least 280 with 18 between them need 298n - 18 pixels, so n is the floor of
    // (width + 18) / 298.
    const float columns = std::floor((width + 18.0f) / 298.0f);
    // Saturating float-to-count conversion: negatives give 0, huge values the maximum.
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    std::size_t n = 0;
    if (columns >= static_cast<float>(max)) {
        n = max;
    } else if (columns > 0.0f) {
        n = static_cast<std::size_t>(columns);
    }
    return std::max<std::size_t>(n, 1);
}

float card_width(float width, std::size_t columns) {
    const std::size_t n = std::max<std::size_t>(columns, 1);
    const float c = (width - 18.0f * static_cast<float>(n - 1)) / static_cast<float>(n);
    // An infinite or NaN width gives the 280 minimum.
    if (!std::isfinite(c)) return 280.0f;
    return std::min(std::max(c, 1.0f), 380.0f);
}

}  // namespace vantorel_theme
