#include "pump.hpp"

#include <FL/Fl.H>
#include <gtk/gtk.h>

#include <vector>

namespace vantorel_tray::pump {

namespace {

// FLTK calls this when a descriptor is ready; returning is all it takes to
// end the wait, and the next loop turn lets GLib do the work.
void on_ready(int, void*) {}

int fltk_events(gushort glib_events) {
    int events = 0;
    if (glib_events & (G_IO_IN | G_IO_HUP | G_IO_ERR)) events |= FL_READ;
    if (glib_events & G_IO_OUT) events |= FL_WRITE;
    if (glib_events & G_IO_PRI) events |= FL_EXCEPT;
    return events;
}

}  // namespace

std::expected<void, std::string> init_gtk() {
    // gtk_init_check gives no reason; this form says what went wrong. No
    // arguments are handed over: the command line is ours.
    GError* error = nullptr;
    if (gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) return {};
    std::string text = error != nullptr && error->message != nullptr ? error->message : "GTK could not start";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
}

void pump_gtk() {
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
}

GlibWatch::GlibWatch() {
    // GLib signals its wake-up descriptor to threads that add work only when
    // the context has an owner other than them: the main thread owns it for
    // good, also while FLTK waits.
    owner_ = g_main_context_acquire(g_main_context_default());
}

GlibWatch::~GlibWatch() {
    for (const auto& [fd, events] : watched_) Fl::remove_fd(fd);
    if (owner_) g_main_context_release(g_main_context_default());
}

double GlibWatch::arm(double limit) {
    if (!owner_) return limit;
    GMainContext* context = g_main_context_default();
    // Prepared and queried as for a poll, which the toolkit's wait then is;
    // the next pump runs a whole iteration of its own.
    gint priority = 0;
    const bool ready = g_main_context_prepare(context, &priority);
    gint timeout_ms = -1;
    std::vector<GPollFD> fds(8);
    for (;;) {
        const gint n = g_main_context_query(context, priority, &timeout_ms, fds.data(), static_cast<gint>(fds.size()));
        if (n <= static_cast<gint>(fds.size())) {
            fds.resize(static_cast<std::size_t>(n));
            break;
        }
        fds.resize(static_cast<std::size_t>(n));
    }

    std::map<int, int> wanted;
    for (const GPollFD& p : fds) {
        if (p.fd < 0) continue;
        if (const int events = fltk_events(p.events); events != 0) wanted[p.fd] |= events;
    }
    for (const auto& [fd, events] : watched_) {
        auto it = wanted.find(fd);
        if (it == wanted.end() || it->second != events) Fl::remove_fd(fd);
    }
    for (const auto& [fd, events] : wanted) {
        auto it = watched_.find(fd);
        if (it == watched_.end() || it->second != events) Fl::add_fd(fd, events, on_ready, nullptr);
    }
    watched_ = std::move(wanted);

    if (ready) return 0;
    if (timeout_ms >= 0 && timeout_ms / 1000.0 < limit) return timeout_ms / 1000.0;
    return limit;
}

}  // namespace vantorel_tray::pump
