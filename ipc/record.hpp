#pragma once
// All-or-nothing record reading: the fields go into a fresh record, which
// replaces `out` only when every field was read, so a failed reading never
// leaves a half-read record behind.

#include "ipc/json_read.hpp"

#include <string_view>
#include <utility>

namespace vantorel_ipc::record {

template <class R, class... M>
json::Status read_whole(json::Reader& in, std::string_view type_name, R& out, const json::Field<R, M>&... fields) {
    R r{};
    auto st = json::read_record(in, type_name, r, fields...);
    if (st) {
        out = std::move(r);
    }
    return st;
}

}  // namespace vantorel_ipc::record
