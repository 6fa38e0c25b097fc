#include "state.hpp"

#include "debug_text.hpp"

namespace vantorel_settings::state {
namespace {

std::string named(std::string_view name, const std::string& data) {
    std::string out(name);
    out += '(';
    vantorel_ipc::debug::append_quoted(out, data);
    out += ')';
    return out;
}

}  // namespace

std::string debug_text(const NoView& no_view) {
    if (const auto* f = std::get_if<NoView::Failed>(&no_view.value)) {
        return named("Failed", f->text);
    }
    return "Loading";
}

Protection protection_of(const std::optional<payload::ServiceStatus>& status) {
    if (!status || !status->shutdown) {
        return {Protection::Unknown{}};
    }
    const payload::ShutdownStatus& s = *status->shutdown;
    if (s.enabled && s.mains_device_id && !s.mains_device_id->empty()) {
        return {Protection::On{*s.mains_device_id}};
    }
    return {Protection::Off{}};
}

std::string debug_text(const Protection& protection) {
    if (const auto* on = std::get_if<Protection::On>(&protection.value)) {
        return named("On", on->device_uid);
    }
    return std::holds_alternative<Protection::Off>(protection.value) ? "Off" : "Unknown";
}

}  // namespace vantorel_settings::state
