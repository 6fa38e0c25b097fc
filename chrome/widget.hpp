#pragma once
// The plain FLTK widget every kit control is built on: no box, no label,
// drawing and event handling wholly the kit's.

#include "chrome/draw.hpp"

#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>

namespace vantorel_chrome {

// Hit-testing of a widget in screen coordinates.
class ContainsPoint {
public:
    virtual bool contains_point(int screen_x, int screen_y) const = 0;

protected:
    ~ContainsPoint() = default;
};

class PlainWidget : public Fl_Widget, public ContainsPoint {
public:
    using DrawHandler = std::function<void(PlainWidget&)>;
    // Returns whether the event was used.
    using EventHandler = std::function<bool(PlainWidget&, int event)>;

    explicit PlainWidget(Rect r);

    void set_draw(DrawHandler handler);
    void set_events(EventHandler handler);
    // The closure activation runs; installed as the widget's FLTK callback.
    void set_action(std::function<void()> action);
    // Runs the widget's callback, as an activation does.
    void activate_now();

    bool contains_point(int screen_x, int screen_y) const override;

    int handle(int event) override;

protected:
    void draw() override;

private:
    static void run_action(Fl_Widget* w, void* data);

    std::shared_ptr<const DrawHandler> draw_;
    std::shared_ptr<const EventHandler> events_;
    std::shared_ptr<const std::function<void()>> action_;
};

// Whether the current event position (window coordinates) lies in the widget.
bool event_inside(const Fl_Widget& w);

// Redraws the widget and the pixels around it that its drawing touches
// (corners, a focus ring `margin` pixels outside), so nothing stale stays.
void redraw_control(Fl_Widget& w, int margin = 3);

}  // namespace vantorel_chrome
