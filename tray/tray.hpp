#pragma once
// The resident's notification-area icon: its glyph follows the worst health,
// its menu carries the product name and the two commands.

#include "ipc/payload.hpp"
#include "tray/indicator.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// GNU modes predefine `linux`; it names a namespace here.
#undef linux

namespace vantorel_tray::tray {

enum class TrayCommand : std::uint8_t { Quit = 1, Open = 2 };

inline constexpr std::string_view open_item_id = "resident-open";
inline constexpr std::string_view quit_item_id = "resident-quit";

namespace linux {

struct TrayError {
    std::string text;  // "the notification area refused the icon: ..."

    bool operator==(const TrayError&) const = default;
};

class Tray {
public:
    using Health = vantorel_ipc::payload::Health;

    // The icon with glyph Unknown, titled and tooltipped with `product_name`.
    static std::expected<Tray, TrayError> create(std::string_view product_name);

    // Shows the glyph of `h`. A refused glyph is logged and not retried until
    // the health changes.
    void set_health(Health h);
    Health health() const { return health_; }

    // Relabels the menu title and the tooltip.
    void set_product_name(std::string_view name);

    // Menu choices since the last call, in order; other items are ignored.
    std::vector<TrayCommand> poll();

    const indicator::Icon& icon() const { return icon_; }
    indicator::Icon& icon() { return icon_; }

private:
    Tray(indicator::Icon icon, std::string title_id);

    indicator::Icon icon_;
    std::string quit_id_;
    std::string open_id_;
    std::string title_id_;
    Health health_ = Health::Unknown;
};

}  // namespace linux
}  // namespace vantorel_tray::tray
