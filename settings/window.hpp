#pragma once
// The configuration window's main window: title bar, the "Status" and
// "Configuration" tabs, and the scrolling page area with the kit's scroll
// bar. Built once; each loop turn `sync` brings it in line with the console,
// rebuilding the page only when its page key changes or a widget asked for
// it, and hands back the requests the widgets queued.
//
//     auto shell = window::Shell::open(console);
//     for (;;) { for (auto& r : shell.sync(console, now)) route(r); ... }

#include "chrome/scrollbar.hpp"
#include "chrome/tabs.hpp"
#include "chrome/window.hpp"
#include "ipc/client.hpp"
#include "settings/page.hpp"
#include "settings/page_key_memo.hpp"
#include "settings/place.hpp"
#include "settings/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Fl_Scroll;

namespace vantorel_settings::window {

inline constexpr std::int32_t WIDTH = 760;
inline constexpr std::int32_t CONTENT_HEIGHT = 620;

struct Shell {
    page::Cells cells;
    page::Live live;
    std::string last_key;
    page::StatusKeyMemo status_keys;
    page::ConfigKeyMemo config_keys;
    std::string brand_title;
    // The brand the title was named after; the name is worked out again
    // only when it changes.
    std::optional<vantorel_ipc::branding::Brand> titled_brand;
    vantorel_chrome::Chrome chrome;
    vantorel_chrome::Tabs tabs;
    Fl_Scroll* scroll = nullptr;  // owned by the window
    vantorel_chrome::ScrollBar bar;
    std::int32_t font = 0;
    std::int32_t bold = 1;
    std::int32_t content_height = 0;  // from the scroll area's top to the page's bottom margin
    std::int32_t applied_offset = 0;  // the offset the page's widgets reflect
    std::optional<page::Tab> built_tab;  // the tab the page was last built for
    // A control the rebuilt page had but could not give the keyboard to (it
    // was disabled, as on a link gone down): it gets it at a later rebuild
    // unless the user put the focus elsewhere meanwhile.
    std::optional<place::FocusedControl> focus_waiting;
    // Set when the keyboard moved the focus among the page's controls: the
    // next turn scrolls the page just enough to show it.
    page::Cell<bool> focus_moved;

    // Builds and shows the window.
    static Shell open(const state::Console& console);

    // One turn: editor state, title, page key and rebuild, refresh,
    // scrolling; returns the outbox in the order of queueing.
    std::vector<vantorel_ipc::ClientRequest> sync(const state::Console& console, std::int64_t now);
};

}  // namespace vantorel_settings::window
