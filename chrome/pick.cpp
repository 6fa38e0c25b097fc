/*
 * Builds a radio group from toggles: a "none" row first, then one row per option. `Rows` and the
 * value list are shared between the returned `Pick` and every row's toggle callback. `select_row`
 * makes the activated row the only one on and passes its value to the closure. `InUse` flags guard
 * both the row walk and the closure against nested calls.
 */
#include "chrome/pick.hpp"

#include "chrome/text.hpp"

#include <algorithm>

namespace vantorel_chrome::pick {

namespace {

// Sets a flag for as long as it lives.
class InUse {
public:
    // The flag is set false when the guard ends, whatever it held before.
    explicit InUse(bool& flag) : flag_(flag) { flag_ = true; }
    ~InUse() { flag_ = false; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    bool& flag_;
};

// The caller's closure, and whether it is running: a closure that activates
// a row again gets no second, nested call.
struct Closure {
    std::function<void(std::optional<std::string>)> callback;
    bool running = false;
};

void select_row(const std::shared_ptr<Rows>& rows, const std::shared_ptr<const std::vector<std::string>>& values,
                const std::shared_ptr<Closure>& closure, std::size_t row) {
    // When a `set_on` lands back here during a walk, the on states are left as they are. The value
    // is still worked out and reported below.
    if (!rows->in_use) {
        const InUse held(rows->in_use);
        for (std::size_t k = 0; k < rows->toggles.size(); ++k) rows->toggles[k].set_on(k == row);
    }
    std::optional<std::string> value;
    // Row 0, or a row with no value, gives none. Row 2 gives `(*values)[1]`.
    if (row > 0 && row - 1 < values->size()) value = (*values)[row - 1];
    // A row activated from inside the running callback gets no second call.
    if (closure->running || !closure->callback) return;
    const InUse running(closure->running);
    closure->callback(std::move(value));
}

}  // namespace

void Pick::set_enabled(bool enabled) {
    const InUse held(rows->in_use);
    for (Toggle& t : rows->toggles) t.set_enabled(enabled);
}

void Pick::on_change(std::function<void(std::optional<std::string>)> callback) {
    // Each call makes a fresh closure and replaces every row's callback. The lambdas hold `rows`
    // and `values` by shared pointer, so these outlive the `Pick` they came from.
    auto closure = std::make_shared<Closure>(Closure{std::move(callback), false});
    for (std::size_t j = 0; j < rows->toggles.size(); ++j) {
        rows->toggles[j].on_toggle(
            [r = rows, v = values, closure, j](bool) { select_row(r, v, closure, j); });
    }
}

Pick pick(Rect r, std::int32_t font, Tone tone, std::string_view none_label, std::span<const Option> options,
          const std::optional<std::string>& selected) {
    const std::int32_t rh = toggle::height(font, toggle::LABEL_SIZE);
    auto rows = std::make_shared<Rows>();
    auto values = std::make_shared<std::vector<std::string>>();
    // One more than the options, for the none row.
    rows->toggles.reserve(options.size() + 1);
    values->reserve(options.size());

    // Built off, then switched on only when nothing is selected.
    Toggle none = toggle::toggle(Rect{r.x, r.y, r.w, rh}, none_label, font, tone, toggle::RADIO, false);
    none.set_on(!selected.has_value());
    rows->toggles.push_back(std::move(none));
    std::int32_t y = r.y;
    for (const Option& o : options) {
        // Each row sits `rh + 6` below the last, so the first option's top is r.y + rh + 6.
        y += rh + 6;
        Toggle t = toggle::toggle(Rect{r.x, y, r.w, rh}, o.label, font, tone, toggle::RADIO, false);
        t.set_on(selected.has_value() && *selected == o.value);
        rows->toggles.push_back(std::move(t));
        values->push_back(o.value);
    }
    return Pick{std::move(rows), std::move(values)};
}

std::int32_t height(std::int32_t font, std::int32_t size, std::size_t options) {
    // The pitch is computed in 64 bits so the product cannot wrap. A line height of 17 gives a
    // pitch of 23, and 3 options then give 23 × 4 = 92.
    const std::int64_t pitch = std::max(text::line_height(font, size), 8) + 6;
    return static_cast<std::int32_t>(pitch * static_cast<std::int64_t>(options + 1));
}

}  // namespace vantorel_chrome::pick
