#pragma once
// GTK under the resident's FLTK loop: set up once, pumped without blocking,
// and GLib's descriptors handed to FLTK so that work GLib is waiting for
// (a D-Bus call into the icon or its menu) ends the toolkit's wait at once.

#include <glib.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel_tray::pump {

// GTK's error text on failure ("Cannot open display: ...").
std::expected<void, std::string> init_gtk();

// Runs GTK's pending events, never blocking. GTK must be initialised.
void pump_gtk();

// Keeps FLTK watching the descriptors GLib's default context polls.
class GlibWatch {
public:
    // Takes the default main context for this thread until destroyed.
    GlibWatch();
    GlibWatch(const GlibWatch&) = delete;
    GlibWatch& operator=(const GlibWatch&) = delete;
    ~GlibWatch();

    // Brings FLTK's watch in line with GLib's descriptors and gives how long
    // the next toolkit wait may last: `limit`, less when a GLib timer is due
    // sooner, 0 when GLib already has work ready.
    double arm(double limit);
    // The same from what the last arm learnt, asking GLib nothing: enough
    // while nothing on this thread has given GLib work since (no pump, no
    // change to the icon or menu). Work from other threads wakes the wait.
    double rearm(double limit);

    // Whether GLib may have work since the last arm: work was ready then, one
    // of its descriptors became ready, or its timer is due. Before the first
    // arm, always.
    bool needs_pump() const;

    // (descriptor, FLTK event mask), by descriptor.
    const std::vector<std::pair<int, int>>& watched() const { return watched_; }

private:
    static void on_ready(int fd, void* self);

    std::vector<GPollFD> fds_;
    std::vector<std::pair<int, int>> watched_;
    std::optional<std::chrono::steady_clock::time_point> timer_due_;
    bool owner_ = false;
    bool armed_ = false;
    bool ready_ = false;
    bool fired_ = false;
};

}  // namespace vantorel_tray::pump
