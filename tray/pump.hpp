#pragma once
// GTK under the resident's FLTK loop: set up once, pumped without blocking,
// and GLib's descriptors handed to FLTK so that work GLib is waiting for
// (a D-Bus call into the icon or its menu) ends the toolkit's wait at once.

#include <expected>
#include <map>
#include <string>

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

    // Descriptor to FLTK event mask (FL_READ, FL_WRITE, FL_EXCEPT).
    const std::map<int, int>& watched() const { return watched_; }

private:
    std::map<int, int> watched_;
    bool owner_ = false;
};

}  // namespace vantorel_tray::pump
