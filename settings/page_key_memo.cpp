#include "page_key_memo.hpp"

#include "page.hpp"

namespace vantorel_settings::page {
namespace {

bool shows_outcome(const state::Console& console, std::int64_t now) {
    return console.command_outcome && outcome_shown(*console.command_outcome, now);
}

}  // namespace

bool StatusKeyMemo::Read::same(const state::Console& console, std::int64_t now) const {
    return outcome_shown == shows_outcome(console, now) && link == console.link && status == console.status &&
           devices == console.devices && outcome == console.command_outcome;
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
           view == console.view && no_view == console.no_view && devices == console.devices && draft == form.draft;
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
