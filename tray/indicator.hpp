#pragma once
// A notification-area icon with a menu of plain items, over the desktop's
// AppIndicator library (loaded at run time) and GTK 3 menus. Main thread only;
// GTK must be initialised and pumped by the caller.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_tray::indicator {

// 16×16 pixels, 4 bytes each (red, green, blue, alpha), rows top to bottom.
struct Image {
    static constexpr int side = 16;
    std::array<std::uint8_t, side * side * 4> rgba{};

    bool operator==(const Image&) const = default;
};

struct Item {
    std::string id;  // unique within a menu
    std::string label;
    bool enabled = true;
    bool separator = false;

    bool operator==(const Item&) const = default;
};

// The menu before it is shown; no GTK call is made until an icon is built.
class Menu {
public:
    // An id is assigned ("item-N", unique in the process) when none is given.
    static Item item(std::string label, std::optional<std::string> id = std::nullopt, bool enabled = true);
    static Item separator();

    // Refused when an item with the same id is already in the menu.
    std::expected<void, std::string> append(Item item);
    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
};

class Icon {
public:
    // Fails with a text when no icon can be shown: GTK not initialised, no
    // AppIndicator library, or the image cannot be written.
    static std::expected<Icon, std::string> build(Menu menu, const Image& image, std::string tooltip);

    Icon(Icon&&) noexcept;
    Icon& operator=(Icon&&) noexcept;
    ~Icon();  // removes the icon and its menu

    std::expected<void, std::string> set_image(const Image& image);
    void set_tooltip(std::string_view text);
    // False when the menu has no item with that id.
    bool set_label(std::string_view id, std::string_view label);

    // The menu as GTK holds it, read back from the widgets.
    std::vector<Item> shown_menu() const;
    // Emits the item's activation as a click would; false for an unknown id.
    bool activate(std::string_view id);
    // The icon name the AppIndicator holds, and the PNG behind it.
    std::string shown_icon_name() const;
    std::filesystem::path image_path() const;
    std::filesystem::path image_dir() const;

private:
    struct Impl;
    explicit Icon(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Ids of the items chosen since the last call, oldest first, from every menu
// of the process. Never blocks.
std::vector<std::string> take_activations();

// The image as a PNG file; the GdkPixbuf error text on failure.
std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& path);

}  // namespace vantorel_tray::indicator
