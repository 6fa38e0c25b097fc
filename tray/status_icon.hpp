#pragma once
// The old-style tray icon (a GTK status icon in an XEMBED notification
// area) that the AppIndicator library falls back to when the desktop has no
// StatusNotifier host. Ours replaces the library's own, which renames the
// icon after showing it (see status_icon.cpp). Main thread only.

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace vantorel_tray::status_icon {

// What the icon shows; the owner keeps it current and calls the functions
// below after each change.
struct Shown {
    GtkWidget* menu = nullptr;  // popped up by a click on the icon
    std::filesystem::path image;  // the PNG
    std::string tooltip;
    GtkStatusIcon* icon = nullptr;  // only while the library has fallen back
};

// From now on the library makes and drops `indicator`'s old-style icon with
// ours, which shows `shown`. Before the library can fall back: right after
// the indicator is made.
void take_over(void* indicator, Shown& shown);
// Before the indicator is released: the icon goes at once, whenever the
// library lets go of it.
void release(void* indicator, Shown& shown);

void show_image(const Shown& shown);
void show_tooltip(const Shown& shown);

}  // namespace vantorel_tray::status_icon
