#include "chrome/widget.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

namespace vantorel_chrome {

PlainWidget::PlainWidget(Rect r) : Fl_Widget(r.x, r.y, r.w, r.h) {
    box(FL_NO_BOX);
    label(nullptr);
    callback(&PlainWidget::run_action);
}

void PlainWidget::set_draw(DrawHandler handler) { draw_ = std::make_shared<const DrawHandler>(std::move(handler)); }

void PlainWidget::set_events(EventHandler handler) {
    events_ = std::make_shared<const EventHandler>(std::move(handler));
}

void PlainWidget::set_action(std::function<void()> action) {
    action_ = std::make_shared<const std::function<void()>>(std::move(action));
    callback(&PlainWidget::run_action);
}

void PlainWidget::activate_now() { do_callback(); }

void PlainWidget::run_action(Fl_Widget* w, void*) {
    // A copy, so the closure outlives a callback that deletes the widget.
    const auto action = static_cast<PlainWidget*>(w)->action_;
    if (action && *action) (*action)();
}

bool PlainWidget::contains_point(int screen_x, int screen_y) const {
    const int px = screen_x + (Fl::event_x() - Fl::event_x_root());
    const int py = screen_y + (Fl::event_y() - Fl::event_y_root());
    return x() <= px && px < x() + w() && y() <= py && py < y() + h();
}

int PlainWidget::handle(int event) {
    const int own = Fl_Widget::handle(event);
    // Held locally: the handler may run a callback that deletes this widget.
    const auto handler = events_;
    const bool used = handler && *handler && (*handler)(*this, event);
    return (own != 0 || used) ? 1 : 0;
}

void PlainWidget::draw() {
    if (draw_ && *draw_) (*draw_)(*this);
}

bool event_inside(const Fl_Widget& w) {
    const int ex = Fl::event_x();
    const int ey = Fl::event_y();
    return w.x() <= ex && ex < w.x() + w.w() && w.y() <= ey && ey < w.y() + w.h();
}

void redraw_control(Fl_Widget& w, int margin) {
    w.redraw();
    // The kit draws translucent edges and rings outside the box: have the
    // window repaint that area from the bottom up.
    if (Fl_Window* win = w.window()) {
        win->damage(FL_DAMAGE_ALL, w.x() - margin, w.y() - margin, w.w() + 2 * margin, w.h() + 2 * margin);
    }
}

}  // namespace vantorel_chrome
