#include "tray/status_icon.hpp"

namespace vantorel_tray::status_icon {

namespace {

constexpr const char* shown_key = "vantorel-status-icon";

// The library's class record as the public header of both of its builds lays
// it out, up to the two functions a program may replace: making the old-style
// icon when no StatusNotifier host is there, and dropping it when one comes.
struct IndicatorClass {
    GObjectClass parent;
    void (*slots[8])();  // seven signal slots, one reserved
    GtkStatusIcon* (*fallback)(GObject* indicator);
    void (*unfallback)(GObject* indicator, GtkStatusIcon* icon);
};

// GTK 3 has nothing but the status icon for an XEMBED notification area.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void pop_up(gpointer menu) { gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr); }
void on_activate(GtkStatusIcon*, gpointer menu) { pop_up(menu); }
void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer menu) { pop_up(menu); }

// Out of sight and deaf to clicks; the library still holds it. Its window
// goes for good, so hiding it here does no harm.
void forget_icon(Shown& shown) {
    if (shown.icon == nullptr) return;
    g_signal_handlers_disconnect_by_data(shown.icon, shown.menu);
    gtk_status_icon_set_visible(shown.icon, FALSE);
    shown.icon = nullptr;
}

// Shown as made, and never renamed: GTK renames an icon (and hides one) by
// unrealizing its window, and the count of resize requests in flight outlives
// that window, so the next window's updates are thawed once more than they
// were frozen ("Gdk-CRITICAL **: gdk_window_thaw_toplevel_updates: assertion
// ... failed"). The library's own renames the icon it has just made; the
// window keeps the program's own class instead.
GtkStatusIcon* make_icon(GObject* indicator) {
    auto* shown = static_cast<Shown*>(g_object_get_data(indicator, shown_key));
    if (shown == nullptr) return nullptr;
    GtkStatusIcon* icon = gtk_status_icon_new();
    g_signal_connect(icon, "activate", G_CALLBACK(on_activate), shown->menu);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), shown->menu);
    shown->icon = icon;
    show_image(*shown);
    show_tooltip(*shown);
    return icon;  // the library's reference, given back to drop_icon
}

void drop_icon(GObject* indicator, GtkStatusIcon* icon) {
    auto* shown = static_cast<Shown*>(g_object_get_data(indicator, shown_key));
    if (shown != nullptr && shown->icon == icon) forget_icon(*shown);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

}  // namespace

void take_over(void* indicator, Shown& shown) {
    auto* klass = reinterpret_cast<IndicatorClass*>(G_OBJECT_GET_CLASS(indicator));
    klass->fallback = make_icon;
    klass->unfallback = drop_icon;
    g_object_set_data(G_OBJECT(indicator), shown_key, &shown);
}

void release(void* indicator, Shown& shown) {
    g_object_set_data(G_OBJECT(indicator), shown_key, nullptr);
    forget_icon(shown);
}

void show_image(const Shown& shown) {
    if (shown.icon != nullptr) gtk_status_icon_set_from_file(shown.icon, shown.image.c_str());
}

void show_tooltip(const Shown& shown) {
    if (shown.icon == nullptr) return;
    gtk_status_icon_set_title(shown.icon, shown.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(shown.icon, shown.tooltip.c_str());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace vantorel_tray::status_icon
