#pragma once
// The page keys of the last turn, each built again only when something it
// reads differs. Most turns change nothing (the loop turns twice a second
// and at each agent event); such a turn then compares a few values instead
// of putting every reading into words.
//
//     page::StatusKeyMemo status_keys;
//     const std::string& key = status_keys.key(console, now);   // == page::status_key(console, now)

#include "settings/form.hpp"
#include "settings/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel_settings::page {

class StatusKeyMemo {
public:
    const std::string& key(const state::Console& console, std::int64_t now);

private:
    // What `status_key` reads; of the clock, only whether the outcome shows.
    struct Read {
        state::Link link;
        std::optional<vantorel_ipc::payload::ServiceStatus> status;
        std::vector<vantorel_ipc::payload::DeviceView> devices;
        std::optional<state::CommandOutcome> outcome;
        bool outcome_shown = false;

        bool same(const state::Console& console, std::int64_t now) const;
    };
    std::optional<Read> read_;
    std::string key_;
};

class ConfigKeyMemo {
public:
    const std::string& key(const state::Console& console, const form::Form& form);

private:
    // What `config_key` reads.
    struct Read {
        state::Link link;
        std::optional<vantorel_ipc::payload::ServiceStatus> status;
        std::optional<vantorel_ipc::config::ConfigView> view;
        state::NoView no_view;
        std::vector<vantorel_ipc::payload::DeviceView> devices;
        std::optional<vantorel_ipc::form::Draft> draft;
        bool saving = false;

        bool same(const state::Console& console, const form::Form& form) const;
    };
    std::optional<Read> read_;
    std::string key_;
};

}  // namespace vantorel_settings::page
