#pragma once
// Radio group: a "none" row and one radio button per (value, label) option.
//
//     auto p = pick::pick(r, font, tone, "None", options, draft.mains_device_id);
//     p.on_change([](std::optional<std::string> value) { ... });

#include "chrome/draw.hpp"
#include "chrome/toggle.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_chrome::pick {

struct Option {
    std::string value;
    std::string label;
    bool operator==(const Option&) const = default;
};

// The rows, row 0 being "none"; `in_use` is set while the list is being
// walked, so a row callback that lands back here leaves it alone.
struct Rows {
    std::vector<Toggle> toggles;
    bool in_use = false;
};

struct Pick {
    std::shared_ptr<Rows> rows;
    std::shared_ptr<const std::vector<std::string>> values;  // value i - 1 belongs to row i

    // Toggle::set_enabled on every row; each redraws only on a change.
    void set_enabled(bool enabled);
    // Activating row j turns exactly row j on and calls `callback` with none
    // (row 0) or its value, also when the row was on already. A callback
    // that activates a row again is not re-entered.
    void on_change(std::function<void(std::optional<std::string>)> callback);
};

// Rows one under the other from r's top, (row height + 6) apart; r.h is not
// used. The rows whose values equal `selected` are on; a selection that
// matches nothing leaves every row off, the none row included.
Pick pick(Rect r, std::int32_t font, Tone tone, std::string_view none_label, std::span<const Option> options,
          const std::optional<std::string>& selected);

// (max(line height, 8) + 6) × (options + 1).
std::int32_t height(std::int32_t font, std::int32_t size, std::size_t options);

}  // namespace vantorel_chrome::pick

namespace vantorel_chrome {
using pick::Pick;
}
