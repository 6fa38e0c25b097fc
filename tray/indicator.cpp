#include "tray/indicator.hpp"

#include "ipc/logging.hpp"
#include "tray/status_icon.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

namespace vantorel_tray::indicator {

namespace fs = std::filesystem;

namespace {

// Values of the library's AppIndicatorCategory and AppIndicatorStatus.
constexpr int category_hardware = 3;
constexpr int status_passive = 0;
constexpr int status_active = 1;

constexpr std::string_view log_target = "vantorel_tray::tray::linux";
constexpr const char* indicator_id = "vantorel-tray";
constexpr const char* item_id_key = "vantorel-item-id";

// The library's entry points. Its header is not included: the library is
// optional at run time and either of two builds may be found.
struct Api {
    void* (*make)(const char* id, const char* icon_name, int category) = nullptr;
    void (*set_status)(void* self, int status) = nullptr;
    void (*set_menu)(void* self, GtkMenu* menu) = nullptr;
    void (*set_icon_full)(void* self, const char* icon_name, const char* description) = nullptr;
    void (*set_icon_theme_path)(void* self, const char* path) = nullptr;
    void (*set_title)(void* self, const char* title) = nullptr;
    const char* (*get_icon)(void* self) = nullptr;  // may be missing
};

template <class F>
bool resolve(void* handle, const char* name, F& out) {
    void* symbol = ::dlsym(handle, name);
    out = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

std::expected<Api, std::string> load_api() {
    // Never closed: the library registers GObject types that cannot go away.
    const char* const names[] = {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
    std::string failures;
    for (const char* name : names) {
        void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            if (!failures.empty()) failures += "; ";
            failures += why != nullptr ? why : name;
            continue;
        }
        Api api;
        const bool complete = resolve(handle, "app_indicator_new", api.make) &&
                              resolve(handle, "app_indicator_set_status", api.set_status) &&
                              resolve(handle, "app_indicator_set_menu", api.set_menu) &&
                              resolve(handle, "app_indicator_set_icon_full", api.set_icon_full) &&
                              resolve(handle, "app_indicator_set_icon_theme_path", api.set_icon_theme_path) &&
                              resolve(handle, "app_indicator_set_title", api.set_title);
        if (!complete) {
            if (!failures.empty()) failures += "; ";
            failures += std::string(name) + " lacks part of the AppIndicator interface";
            continue;
        }
        resolve(handle, "app_indicator_get_icon", api.get_icon);
        return api;
    }
    return std::unexpected("no AppIndicator library: " + failures);
}

const std::expected<Api, std::string>& api() {
    static const std::expected<Api, std::string> loaded = load_api();
    return loaded;
}

std::mutex activations_lock;
std::deque<std::string> activations;

void on_activate(GtkMenuItem* item, gpointer) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (id == nullptr) return;
    const std::lock_guard guard(activations_lock);
    activations.emplace_back(id);
}

// GTK's icon theme keeps the folder listing it read and notices changes only
// by whole-second modification times at most every 5 s: a new file would stay
// unknown to a look-up by name in this process. Setting the same search path
// again makes the theme read its folders anew.
void reload_icon_theme() {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    gtk_icon_theme_set_search_path(theme, const_cast<const gchar**>(path), count);
    g_strfreev(path);
}

// The host, the menu's server and the icon are on the bus that went: the
// icon is gone from the host for good (nothing comes back on a new bus), and
// the library is told nothing more, since it could only fail to tell the
// host. The resident, its countdown and its notifications carry on.
void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer gone) {
    *static_cast<bool*>(gone) = true;
    namespace logging = vantorel_ipc::logging;
    if (error != nullptr) {
        logging::warn(log_target, "the session bus went away; carrying on without it",
                      {logging::display("error", error->message)});
    } else {
        logging::warn(log_target, "the session bus went away; carrying on without it");
    }
}

std::string_view id_of(GtkWidget* widget) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), item_id_key));
    return id != nullptr ? std::string_view(id) : std::string_view();
}

// XDG_RUNTIME_DIR is private to the user; the temporary folder stands in when
// the session has none, and mkdtemp keeps our folder private there too.
fs::path runtime_base() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir != nullptr && fs::path(dir).is_absolute()) return dir;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

std::expected<fs::path, std::string> make_private_dir() {
    const fs::path base = runtime_base();
    std::string pattern = (base / "vantorel-tray-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int err = errno;
        return std::unexpected("cannot make a folder for the icon in " + base.string() + ": " +
                               std::generic_category().message(err));
    }
    return fs::path(pattern);
}

}  // namespace

Item Menu::item(std::string label, std::optional<std::string> id, bool enabled) {
    static std::atomic<unsigned> next{1};
    std::string chosen = id ? std::move(*id) : "item-" + std::to_string(next++);
    return Item{std::move(chosen), std::move(label), enabled, false};
}

Item Menu::separator() {
    Item sep = item({}, std::nullopt, false);
    sep.separator = true;
    return sep;
}

std::expected<void, std::string> Menu::append(Item item) {
    for (const Item& have : items_) {
        if (have.id == item.id) return std::unexpected("the menu already has an item with id " + item.id);
    }
    items_.push_back(std::move(item));
    return {};
}

struct Icon::Impl {
    const Api* api = nullptr;
    void* indicator = nullptr;
    std::vector<std::pair<Item, GtkWidget*>> items;
    GDBusConnection* bus = nullptr;  // a reference of our own, or none
    gulong bus_closed_handler = 0;
    bool bus_gone = false;
    fs::path dir;
    unsigned serial = 0;
    std::string icon_name;
    status_icon::Shown shown;  // its menu: one reference of our own

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        if (indicator != nullptr) {
            status_icon::release(indicator, shown);
            if (!bus_gone) api->set_status(indicator, status_passive);
            g_object_unref(indicator);
        }
        if (bus != nullptr) {
            if (bus_closed_handler != 0) g_signal_handler_disconnect(bus, bus_closed_handler);
            g_object_unref(bus);
        }
        if (shown.menu != nullptr) {
            gtk_widget_destroy(shown.menu);
            g_object_unref(shown.menu);
        }
        std::error_code ec;
        if (!shown.image.empty()) fs::remove(shown.image, ec);
        if (!dir.empty()) fs::remove(dir, ec);
    }

    // A new file name on each change: hosts cache icons by name.
    std::expected<void, std::string> write_next(const Image& picture) {
        const std::string name = dir.filename().string() + "-" + std::to_string(++serial);
        const fs::path path = dir / (name + ".png");
        if (auto written = write_png(picture, path); !written) return written;
        const fs::path previous = std::exchange(shown.image, path);
        icon_name = name;
        if (!previous.empty()) {
            std::error_code ec;
            fs::remove(previous, ec);
        }
        return {};
    }

    GtkWidget* widget(std::string_view id) const {
        for (const auto& [item, w] : items) {
            if (item.id == id) return w;
        }
        return nullptr;
    }
};

Icon::Icon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Icon::Icon(Icon&&) noexcept = default;
Icon& Icon::operator=(Icon&&) noexcept = default;
Icon::~Icon() = default;

std::expected<Icon, std::string> Icon::build(Menu menu, const Image& image, std::string tooltip) {
    if (gdk_display_get_default() == nullptr) return std::unexpected("GTK is not initialised");
    const auto& loaded = api();
    if (!loaded) return std::unexpected(loaded.error());

    auto impl = std::make_unique<Impl>();
    impl->api = &*loaded;
    impl->shown.tooltip = std::move(tooltip);
    auto dir = make_private_dir();
    if (!dir) return std::unexpected(dir.error());
    impl->dir = std::move(*dir);
    if (auto written = impl->write_next(image); !written) return std::unexpected(written.error());

    impl->shown.menu = gtk_menu_new();
    g_object_ref_sink(impl->shown.menu);
    for (const Item& item : menu.items()) {
        GtkWidget* w =
            item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
        g_object_set_data_full(G_OBJECT(w), item_id_key, g_strdup(item.id.c_str()), g_free);
        gtk_widget_set_sensitive(w, item.enabled ? TRUE : FALSE);
        if (!item.separator) g_signal_connect(w, "activate", G_CALLBACK(on_activate), nullptr);
        gtk_menu_shell_append(GTK_MENU_SHELL(impl->shown.menu), w);
        impl->items.emplace_back(item, w);
    }
    gtk_widget_show_all(impl->shown.menu);

    // The library watches for the host's name and asks for the session bus
    // at once, and makes its proxy of the host with the bus it holds when
    // the name is found. Found first, it holds none, and the icon never
    // registers. With the bus made beforehand, its own request is answered
    // first. Without a bus it fails as it would anyway.
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (impl->bus != nullptr) {
        // GLib's shared connection ends the process with SIGTERM when the
        // bus closes; a session bus that stops must not take the resident
        // with it. While we hold it, every later request for the shared
        // connection gets this one: the library's name watch and its own,
        // and its menu's server.
        g_dbus_connection_set_exit_on_close(impl->bus, FALSE);
        impl->bus_closed_handler = g_signal_connect(impl->bus, "closed", G_CALLBACK(on_bus_closed), &impl->bus_gone);
    }
    impl->indicator = impl->api->make(indicator_id, impl->icon_name.c_str(), category_hardware);
    if (impl->indicator == nullptr) return std::unexpected("the AppIndicator library made no icon");
    status_icon::take_over(impl->indicator, impl->shown);
    impl->api->set_icon_theme_path(impl->indicator, impl->dir.c_str());
    impl->api->set_icon_full(impl->indicator, impl->icon_name.c_str(), impl->shown.tooltip.c_str());
    impl->api->set_title(impl->indicator, impl->shown.tooltip.c_str());
    impl->api->set_menu(impl->indicator, GTK_MENU(impl->shown.menu));
    impl->api->set_status(impl->indicator, status_active);
    return Icon(std::move(impl));
}

std::expected<void, std::string> Icon::set_image(const Image& image) {
    if (auto written = impl_->write_next(image); !written) return written;
    if (!impl_->bus_gone) {
        reload_icon_theme();
        impl_->api->set_icon_full(impl_->indicator, impl_->icon_name.c_str(), impl_->shown.tooltip.c_str());
    }
    status_icon::show_image(impl_->shown);
    return {};
}

void Icon::set_tooltip(std::string_view text) {
    impl_->shown.tooltip = std::string(text);
    if (!impl_->bus_gone) impl_->api->set_title(impl_->indicator, impl_->shown.tooltip.c_str());
    status_icon::show_tooltip(impl_->shown);
}

bool Icon::set_label(std::string_view id, std::string_view label) {
    for (auto& [item, w] : impl_->items) {
        if (item.id != id || item.separator) continue;
        item.label = std::string(label);
        gtk_menu_item_set_label(GTK_MENU_ITEM(w), item.label.c_str());
        return true;
    }
    return false;
}

std::vector<Item> Icon::shown_menu() const {
    std::vector<Item> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(impl_->shown.menu));
    for (GList* at = children; at != nullptr; at = at->next) {
        auto* w = static_cast<GtkWidget*>(at->data);
        Item item;
        item.id = std::string(id_of(w));
        item.separator = GTK_IS_SEPARATOR_MENU_ITEM(w);
        item.enabled = gtk_widget_get_sensitive(w) != FALSE;
        if (!item.separator) {
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
            item.label = label != nullptr ? label : "";
        }
        out.push_back(std::move(item));
    }
    g_list_free(children);
    return out;
}

bool Icon::activate(std::string_view id) {
    GtkWidget* w = impl_->widget(id);
    if (w == nullptr) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(w));
    return true;
}

std::string Icon::shown_icon_name() const {
    if (impl_->api->get_icon == nullptr) return {};
    const char* name = impl_->api->get_icon(impl_->indicator);
    return name != nullptr ? name : "";
}

fs::path Icon::image_path() const { return impl_->shown.image; }
fs::path Icon::image_dir() const { return impl_->dir; }

std::vector<std::string> take_activations() {
    const std::lock_guard guard(activations_lock);
    std::vector<std::string> out(std::make_move_iterator(activations.begin()),
                                 std::make_move_iterator(activations.end()));
    activations.clear();
    return out;
}

std::expected<void, std::string> write_png(const Image& image, const fs::path& path) {
    // GdkPixbuf only reads the pixels here; they are not kept past the save.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 Image::side, Image::side, Image::side * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return std::unexpected("GdkPixbuf could not take the image");
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, static_cast<char*>(nullptr));
    g_object_unref(pixbuf);
    if (saved) return {};
    std::string text = error != nullptr ? error->message : "the PNG could not be written";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
}

}  // namespace vantorel_tray::indicator
