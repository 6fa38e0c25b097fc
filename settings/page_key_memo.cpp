#include "settings/page_key_memo.hpp"

#include "settings/page.hpp"

#include <algorithm>

namespace vantorel_settings::page {
namespace {

using vantorel_ipc::payload::DeviceView;

bool shows_outcome(const state::Console& console, std::int64_t now) {
    return console.command_outcome && outcome_shown(*console.command_outcome, now);
}

// What a device card's part of the Status key reads. Not the time stamp,
// nor the values no card shows: they change with every sample, and a
// sample that changes nothing shown must not cost a key.
bool same_card(const DeviceView& a, const DeviceView& b) {
    if (a.device_uid != b.device_uid || a.model != b.model || a.vendor != b.vendor ||
        a.capabilities != b.capabilities || a.state.has_value() != b.state.has_value()) {
        return false;
    }
    if (!a.state) return true;
    const vantorel_ipc::payload::DeviceState& x = *a.state;
    const vantorel_ipc::payload::DeviceState& y = *b.state;
    return x.status_flags == y.status_flags && x.battery_charge == y.battery_charge &&
           x.battery_runtime_s == y.battery_runtime_s && x.load_pct == y.load_pct &&
           x.input_voltage == y.input_voltage && x.output_voltage == y.output_voltage &&
           x.temperature == y.temperature;
}

// The Configuration key reads of the devices only which are listed, and
// under which names.
bool same_option(const DeviceView& a, const DeviceView& b) {
    return a.device_uid == b.device_uid && a.model == b.model && a.vendor == b.vendor;
}

}  // namespace

bool StatusKeyMemo::Read::same(const state::Console& console, std::int64_t now) const {
    return outcome_shown == shows_outcome(console, now) && link == console.link && status == console.status &&
           std::ranges::equal(devices, console.devices, same_card) && outcome == console.command_outcome;
}

const std::string& StatusKeyMemo::key(const state::Console& console, std::int64_t now) {
    if (!read_ || !read_->same(console, now)) {
        read_ = Read{console.link, console.status, console.devices, console.command_outcome,
                     shows_outcome(console, now)};
        key_ = status_key(console, now);
    }
    return key_;
}

bool ConfigKeyMemo::Read::same(const state::Console& console, const form::Form& form) const {
    return saving == form.saving.has_value() && link == console.link && status == console.status &&
           view == console.view && no_view == console.no_view && std::ranges::equal(devices, console.devices, same_option) &&
           draft == form.draft;
}

const std::string& ConfigKeyMemo::key(const state::Console& console, const form::Form& form) {
    if (!read_ || !read_->same(console, form)) {
        read_ = Read{console.link, console.status, console.view, console.no_view, console.devices, form.draft,
                     form.saving.has_value()};
        key_ = config_key(console, form);
    }
    return key_;
}

}  // namespace vantorel_settings::page
