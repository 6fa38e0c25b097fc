/*
 * Reads the agent's shutdown notice from JSON, renders it as debug text, keeps the countdown
 * window's state in step with the agent's reports and the user's answers, and works out the
 * seconds left. ShutdownDialog passes one notice between `notice` and `answered_notice`:
 * `answered` sets the shown notice aside, and `answer_failed` puts it back and raises the window.
 * `sync` and `apply` both clear the set-aside copy, so a failed answer only restores the window
 * when the agent has said nothing since.
 */
#include "ipc/shutdown.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/record.hpp"

namespace vantorel_ipc::shutdown {

json::Status read(json::Reader& in, ShutdownNotice& out) {
    return record::read_whole(in, "ShutdownNotice", out, json::required("episode", &ShutdownNotice::episode),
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

namespace vantorel_ipc::shutdown {

// No notice means no episode is running, so everything is cleared, the set-aside answer included;
// a later `answer_failed` then has nothing to bring back.
void ShutdownDialog::sync(const std::optional<ShutdownNotice>& n) {
    if (n) {
        apply(*n);
        return;
    }
    notice.reset();
    raise = false;
    answered_notice.reset();
}

void ShutdownDialog::apply(const ShutdownNotice& n) {
    // Any pushed report ends the wait on an answer, even one that closes the window.
    answered_notice.reset();
    // Ignored, Cancelled and Expired all close the window.
    if (n.phase != ShutdownPhase::Counting && n.phase != ShutdownPhase::Deferred) {
        notice.reset();
        raise = false;
        return;
    }
    // A second notice of the same episode, say episode 7 going from Counting to Deferred, updates
    // the text without raising the window again; episode 8 raises it. A raise not yet cleared by
    // the window stays set.
    const bool new_episode = !notice || notice->episode != n.episode;
    notice = n;
    if (new_episode) {
        raise = true;
    }
}

void ShutdownDialog::answered() {
    // With nothing shown, an earlier `answered_notice` is kept as it was.
    if (notice) {
        answered_notice = std::move(notice);
        notice.reset();
    }
}

void ShutdownDialog::answer_failed() {
    // A notice shown now came after the answer and wins.
    if (notice || !answered_notice) {
        return;
    }
    notice = std::move(answered_notice);
    answered_notice.reset();
    raise = true;
}

std::uint32_t countdown_seconds(std::int64_t deadline, std::int64_t now) {
    std::int64_t left = 0;
    // On overflow the true difference lies past the range on the side set by `now`'s sign. For
    // example, deadline INT64_MIN and now 1 gives INT64_MIN, and so 0.
    if (__builtin_sub_overflow(deadline, now, &left)) {
        left = now < 0 ? INT64_MAX : INT64_MIN;
    }
    if (left <= 0) {
        return 0;
    }
    // For example, deadline 100 and now 40 give 60; anything past UINT32_MAX is capped there.
    return left > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(left);
}

}  // namespace vantorel_ipc::shutdown
