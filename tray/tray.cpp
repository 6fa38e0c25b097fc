/*
 * Builds and drives the Linux notification-area icon. create assembles a menu with the
 * product-name title, a separator, "Open settings" and "Quit", then wraps it with the Unknown
 * glyph. set_health swaps the glyph only when health changes, set_product_name relabels through
 * the stored title id, and poll maps queued activations to commands.
 */
#include "tray/tray.hpp"

#include "ipc/logging.hpp"
#include "tray/glyphs.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantorel_tray::tray::linux {

namespace {

namespace logging = vantorel_ipc::logging;

constexpr std::string_view target = "vantorel_tray::tray::linux";

// Prints to stderr and aborts; it is reached only when a fresh menu rejects an append.
[[noreturn]] void internal_error(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace

Tray::Tray(indicator::Icon icon, std::string title_id)
    : icon_(std::move(icon)), quit_id_(quit_item_id), open_id_(open_item_id), title_id_(std::move(title_id)) {}

std::expected<Tray, TrayError> Tray::create(std::string_view product_name) {
    indicator::Menu menu;
    indicator::Item title = indicator::Menu::item(std::string(product_name), std::nullopt, false);
    // Copied before the item is moved into the menu, because set_product_name later needs this id
    // to relabel the title.
    std::string title_id = title.id;
    // The && chain stops at the first refused append, and any refusal aborts.
    const bool appended = menu.append(std::move(title)) && menu.append(indicator::Menu::separator()) &&
                          menu.append(indicator::Menu::item("Open settings", std::string(open_item_id))) &&
                          menu.append(indicator::Menu::item("Quit", std::string(quit_item_id)));
    if (!appended) internal_error("fresh item, fresh menu");

    auto icon = indicator::Icon::build(std::move(menu), glyphs::glyph(Health::Unknown), std::string(product_name));
    if (!icon) return std::unexpected(TrayError{"the notification area refused the icon: " + icon.error()});
    return Tray(std::move(*icon), std::move(title_id));
}

void Tray::set_health(Health h) {
    // Returning early on unchanged health keeps repeated calls from touching the icon.
    if (h == health_) return;
    // Stored before trying, so a refused glyph is not tried again every turn.
    health_ = h;
    if (auto shown = icon_.set_image(glyphs::glyph(h)); !shown) {
        logging::warn(
            target, "the notification area refused the new glyph",
            {logging::display("error", shown.error()), logging::debug_field("h", vantorel_ipc::json::debug_name(h))});
    }
}

void Tray::set_product_name(std::string_view name) {
    icon_.set_label(title_id_, name);
    icon_.set_tooltip(name);
}

std::vector<TrayCommand> Tray::poll() {
    std::vector<TrayCommand> commands;
    // Activations with other ids, such as the title's, are dropped, and order is kept.
    for (const std::string& id : indicator::take_activations()) {
        if (id == quit_id_) {
            commands.push_back(TrayCommand::Quit);
        } else if (id == open_id_) {
            commands.push_back(TrayCommand::Open);
        }
    }
    return commands;
}

}  // namespace vantorel_tray::tray::linux
