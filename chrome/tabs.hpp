#pragma once
// Tab strip: touching tabs of the label's width + 36, the selected one in
// the text colour over an accent bar.
//
//     auto t = tabs::tabs(r, {"Status", "Configuration"}, font, tone, 0, status);
//     t.on_change([](std::uint32_t index) { ... });

#include "chrome/draw.hpp"
#include "chrome/widget.hpp"
#include "ipc/payload.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel_chrome::tabs {

inline constexpr std::int32_t LABEL_SIZE = 14;

struct Span {
    std::int32_t offset = 0;
    std::int32_t width = 0;
    bool operator==(const Span&) const = default;
};

// Offsets from the strip's left edge, each tab text width + 36 wide.
std::vector<Span> spans(std::span<const std::int32_t> text_widths);

// The tab under `local_x` (distance from the strip's left edge).
std::optional<std::uint32_t> tab_at(std::span<const Span> spans, std::int32_t local_x);

struct Tabs {
    std::shared_ptr<std::uint32_t> selected;
    PlainWidget* widget = nullptr;  // owned by its FLTK group

    // Runs with the selected index after every change the user makes: a
    // release on another tab, or Left/Right while the strip has focus.
    void on_change(std::function<void(std::uint32_t)> callback);
};

// A new strip in the open group; the accent is fixed here.
Tabs tabs(Rect r, std::span<const std::string> labels, std::int32_t font, Tone tone, std::uint32_t selected,
          const std::optional<vantorel_ipc::payload::ServiceStatus>& status);

// Line height + 18.
std::int32_t height(std::int32_t font, std::int32_t size);

}  // namespace vantorel_chrome::tabs

namespace vantorel_chrome {
using tabs::Tabs;
}
