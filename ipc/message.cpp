/*
 * Turns an agent response from JSON into a Response, and gives any Response a debug text for log
 * fields. read_response passes the list of tags to tagged::read_as together with a callback. With
 * the index of the matched tag, read_body reads the same object as that variant's record, and make
 * turns the reader's status into the Response or its error. debug_text visits the variant:
 * variants with a message, reason or notice print as struct text, those carrying a payload or
 * config record print as Name(...) around that record's own debug text, and ConfigRaw shows only
 * its size.
 */
#include "ipc/message.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/record.hpp"
#include "ipc/tagged.hpp"

#include <array>

namespace vantorel_ipc::message {
namespace {

// Tag i is read by case i of read_body and matches the alternative at index i of Response, so
// these three orders must stay the same.
constexpr std::array<std::string_view, 10> response_tags = {
    "ok",          "ok_with_warning", "snapshot",        "service_status", "config_raw",
    "config_view", "snmp_probe",      "shutdown_notice", "denied",         "error",
};

// A variant that carries a whole record: `Variant(Record { ... })`.
std::string carrying(std::string_view variant, const std::string& record) {
    std::string out(variant);
    out += '(';
    out += record;
    out += ')';
    return out;
}

template <class V>
json::Result<Response> make(json::Status st, V&& variant) {
    // On a failed status the error is moved out and the partly filled record is dropped.
    if (!st) {
        return std::unexpected(std::move(st.error()));
    }
    return Response{std::forward<V>(variant)};
}

// The body of each variant is the tagged object itself: the readers skip "t".
json::Result<Response> read_body(std::size_t index, json::Reader& in) {
    using namespace response;
    switch (index) {
    case 0:
        // Ok has no fields, so its object is only skipped; a failed skip yields the error that
        // json::text_fault gives.
        if (!in.skip()) {
            return std::unexpected(json::text_fault().error());
        }
        return Response{Ok{}};
    case 1: {
        OkWithWarning r;
        auto st = record::read_whole(in, "OkWithWarning", r, json::required("message", &OkWithWarning::message));
        return make(std::move(st), std::move(r));
    }
    case 2: {
        Snapshot r;
        // Payload and config records are read straight into the member by their own readers, which
        // take the whole object.
        auto st = payload::read(in, r.snapshot);
        return make(std::move(st), std::move(r));
    }
    case 3: {
        ServiceStatus r;
        auto st = payload::read(in, r.status);
        return make(std::move(st), std::move(r));
    }
    case 4: {
        ConfigRaw r;
        auto st = record::read_whole(in, "ConfigRaw", r, json::required("json", &ConfigRaw::json));
        return make(std::move(st), std::move(r));
    }
    case 5: {
        ConfigView r;
        auto st = config::read(in, r.view);
        return make(std::move(st), std::move(r));
    }
    case 6: {
        SnmpProbe r;
        auto st = config::read(in, r.result);
        return make(std::move(st), std::move(r));
    }
    case 7: {
        ShutdownNotice r;
        auto st = record::read_whole(in, "ShutdownNotice", r, json::optional("notice", &ShutdownNotice::notice));
        return make(std::move(st), std::move(r));
    }
    case 8: {
        Denied r;
        auto st = record::read_whole(in, "Denied", r, json::required("reason", &Denied::reason));
        return make(std::move(st), std::move(r));
    }
    // Index 9, the "error" tag, lands here, as would any index past the ten tags.
    default: {
        Error r;
        auto st = record::read_whole(in, "Error", r, json::required("message", &Error::message));
        return make(std::move(st), std::move(r));
    }
    }
}

}  // namespace

json::Result<Response> read_response(json::Reader& in) {
    // The lambda holds `in` by reference, so the body is read from the same reader once the tag
    // has been matched.
    return tagged::read_as<Response>(in, "Response", response_tags,
                                     [&](std::size_t index) { return read_body(index, in); });
}

std::string debug_text(const Response& r) {
    using namespace response;
    struct Visitor {
        std::string operator()(const Ok&) const { return "Ok"; }
        std::string operator()(const OkWithWarning& w) const {
            return debug::StructText("OkWithWarning").field("message", w.message).finish();
        }
        std::string operator()(const Snapshot& s) const {
            return carrying("Snapshot", payload::debug_text(s.snapshot));
        }
        std::string operator()(const ServiceStatus& s) const {
            return carrying("ServiceStatus", payload::debug_text(s.status));
        }
        std::string operator()(const ConfigRaw& c) const {
            // The raw configuration holds credentials: only its size is shown.
            return debug::StructText("ConfigRaw")
                .raw_field("json", "<redacted, " + std::to_string(c.json.size()) + " bytes>")
                .finish();
        }
        std::string operator()(const ConfigView& c) const { return carrying("ConfigView", config::debug_text(c.view)); }
        std::string operator()(const SnmpProbe& p) const {
            return carrying("SnmpProbe", config::debug_text(p.result));
        }
        std::string operator()(const ShutdownNotice& n) const {
            return debug::StructText("ShutdownNotice").field("notice", n.notice).finish();
        }
        std::string operator()(const Denied& d) const {
            return debug::StructText("Denied").field("reason", d.reason).finish();
        }
        std::string operator()(const Error& e) const {
            return debug::StructText("Error").field("message", e.message).finish();
        }
    };
    return std::visit(Visitor{}, r);
}

}  // namespace vantorel_ipc::message
