#include "tray/pump.hpp"

#include <FL/Fl.H>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

namespace vantorel_tray::pump {

namespace {

int fltk_events(gushort glib_events) {
    int events = 0;
    if (glib_events & (G_IO_IN | G_IO_HUP | G_IO_ERR)) events |= FL_READ;
    if (glib_events & G_IO_OUT) events |= FL_WRITE;
    if (glib_events & G_IO_PRI) events |= FL_EXCEPT;
    return events;
}

}  // namespace

std::expected<void, std::string> init_gtk() {
    // Nothing here draws with OpenGL, yet GDK probes GLX as it opens the
    // display, which loads the system's GL driver (Mesa's software one
    // brings LLVM: some 20 MB). Off unless the user chose otherwise, and for
    // GDK's start only: the configuration window started later must not
    // inherit the setting.
    const bool gl_chosen = std::getenv("GDK_GL") != nullptr;
    if (!gl_chosen) ::setenv("GDK_GL", "disable", 1);
    // gtk_init_check gives no reason; this form says what went wrong. No
    // arguments are handed over: the command line is ours.
    GError* error = nullptr;
    const bool ready = gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error);
    if (!gl_chosen) ::unsetenv("GDK_GL");
    if (ready) return {};
    std::string text = error != nullptr && error->message != nullptr ? error->message : "GTK could not start";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
}

void pump_gtk() {
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
}

GlibWatch::GlibWatch() : fds_(8) {
    // GLib signals its wake-up descriptor to threads that add work only when
    // the context has an owner other than them: the main thread owns it for
    // good, also while FLTK waits.
    owner_ = g_main_context_acquire(g_main_context_default());
}

GlibWatch::~GlibWatch() {
    for (const auto& [fd, events] : watched_) Fl::remove_fd(fd);
    if (owner_) g_main_context_release(g_main_context_default());
}

void GlibWatch::on_ready(int, void* self) {
    // Returning is all it takes to end the toolkit's wait; the next turn
    // lets GLib do the work.
    static_cast<GlibWatch*>(self)->fired_ = true;
}

bool GlibWatch::needs_pump() const {
    if (!armed_ || ready_ || fired_) return true;
    return timer_due_ && std::chrono::steady_clock::now() >= *timer_due_;
}

double GlibWatch::arm(double limit) {
    if (!owner_) return limit;
    GMainContext* context = g_main_context_default();
    // Prepared and queried as for a poll, which the toolkit's wait then is;
    // the next pump runs a whole iteration of its own.
    gint priority = 0;
    ready_ = g_main_context_prepare(context, &priority);
    gint timeout_ms = -1;
    for (;;) {
        const gint n = g_main_context_query(context, priority, &timeout_ms, fds_.data(), static_cast<gint>(fds_.size()));
        if (n <= static_cast<gint>(fds_.size())) {
            fds_.resize(static_cast<std::size_t>(n));
            break;
        }
        fds_.resize(static_cast<std::size_t>(n));
    }

    std::vector<std::pair<int, int>> wanted;
    wanted.reserve(fds_.size());
    for (const GPollFD& p : fds_) {
        const int events = fltk_events(p.events);
        if (p.fd >= 0 && events != 0) wanted.emplace_back(p.fd, events);
    }
    std::sort(wanted.begin(), wanted.end());
    if (wanted != watched_) {
        for (const auto& [fd, events] : watched_) Fl::remove_fd(fd);
        for (const auto& [fd, events] : wanted) Fl::add_fd(fd, events, on_ready, this);
        watched_ = std::move(wanted);
    }
    fds_.resize(std::max<std::size_t>(fds_.size(), 8));

    armed_ = true;
    timer_due_.reset();
    if (timeout_ms >= 0) timer_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    return rearm(limit);
}

double GlibWatch::rearm(double limit) {
    if (!armed_) return arm(limit);
    fired_ = false;
    if (ready_) return 0;
    if (!timer_due_) return limit;
    const double left = std::chrono::duration<double>(*timer_due_ - std::chrono::steady_clock::now()).count();
    return std::clamp(left, 0.0, limit);
}

}  // namespace vantorel_tray::pump
