#include "shutdown.hpp"

#include "debug_text.hpp"
#include "record.hpp"

namespace vantorel_ipc::shutdown {

json::Status read(const json::Value& v, ShutdownNotice& out) {
    return record::read_whole(v, "ShutdownNotice", out, json::required("episode", &ShutdownNotice::episode),
                              json::required("phase", &ShutdownNotice::phase),
                              json::required("cause", &ShutdownNotice::cause),
                              json::required("device_uid", &ShutdownNotice::device_uid),
                              json::required("deadline_ts", &ShutdownNotice::deadline_ts),
                              json::required("can_defer", &ShutdownNotice::can_defer));
}

std::string debug_text(const ShutdownNotice& n) {
    return debug::StructText("ShutdownNotice")
        .field("episode", n.episode)
        .field("phase", n.phase)
        .field("cause", n.cause)
        .field("device_uid", n.device_uid)
        .field("deadline_ts", n.deadline_ts)
        .field("can_defer", n.can_defer)
        .finish();
}

}  // namespace vantorel_ipc::shutdown
