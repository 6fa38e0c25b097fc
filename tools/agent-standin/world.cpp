#include "tools/agent-standin/world.hpp"

#include "tools/agent-standin/drift.hpp"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

// Floors to whole wall seconds, so 12.7 becomes 12.
std::int64_t stamp(Now now) { return static_cast<std::int64_t>(std::floor(now.wall)); }

// A reading with its time stamp first, as the agent writes it.
Json stamped(const Json& reading, Now now) {
    Json state;
    state["ts"] = stamp(now);
    for (const auto& [key, value] : reading.items())
        if (key != "ts") state[key] = value;
    return state;
}

Json without_ts(Json reading) {
    if (reading.is_object()) reading.erase("ts");
    return reading;
}

// Sets a key only when it is missing, so values from the scenario always win over these defaults.
void fill(Json& obj, const char* key, Json value) {
    if (!obj.contains(key)) obj[key] = std::move(value);
}

// Rounds up, so 0.2 becomes 1 and 90 stays 90.
std::int64_t whole_seconds(double s) { return static_cast<std::int64_t>(std::ceil(s)); }

}  // namespace

// One line with no indentation. Invalid UTF-8 is replaced rather than making the dump throw.
std::string compact(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The tag goes first. A "t" inside the record would overwrite its value but keep that first
// position.
Json tagged(const char* tag, const Json& record) {
    Json body;
    body["t"] = tag;
    for (const auto& [key, value] : record.items()) body[key] = value;
    return body;
}

World::World(Scenario scenario, Now now) : scenario_(std::move(scenario)), last_now_(now) {
    list_devices(scenario_.devices, now);

    // Fill what a status needs on the wire, so that a small scenario is enough.
    status_ = scenario_.status;
    fill(status_, "enrolled", false);
    fill(status_, "cloud_url", "");
    fill(status_, "cloud_reachable", false);
    fill(status_, "buffer_depth", 0);
    fill(status_, "source", "");
    // The sampling period is rounded up with a floor of 1: 0.01 gives 1, 2.5 gives 3 and 0 gives
    // 1.
    fill(status_, "tick_interval_s", static_cast<std::uint64_t>(std::max(1.0, std::ceil(scenario_.sample_every_s))));
    // A ship time exists only when the status is both enrolled and reachable.
    if (status_["enrolled"] == true && status_["cloud_reachable"] == true) status_["last_ship_ts"] = stamp(now);

    config_ = scenario_.config;
    // The config is set before syncing, so status.shutdown mirrors the config's shutdown section.
    sync_status_with_config();
}

Json World::welcome(bool privileged) const {
    Json w;
    w["t"] = "welcome";
    w["protocol_version"] = 1;
    w["agent_version"] = scenario_.agent_version;
    w["privileged"] = privileged;
    return w;
}

// Later calls are ignored, so reconnects never restart the timeline. The first periodic sample
// comes one period after the start.
void World::start_clock(Now now) {
    if (clock_start_) return;
    clock_start_ = now.mono;
    next_sample_ = now.mono + scenario_.sample_every_s;
}

// Maps the wall-clock deadline onto the monotonic clock through the last Now seen. For wall
// 1000.3, mono 50.0 and a deadline of 1010, the result is 59.7.
std::optional<double> World::deadline_mono() const {
    if (!live_episode()) return std::nullopt;
    const double deadline = (*episode_)["deadline_ts"].get<double>();
    return last_now_.mono + (deadline - last_now_.wall);
}

// The earliest of four times: the next timeline step, the next sample, the first later_ entry and
// the episode deadline. The first two count only once the clock has started. nullopt means nothing
// is scheduled.
std::optional<double> World::next_due() const {
    std::optional<double> due;
    auto consider = [&due](double t) { due = due ? std::min(*due, t) : t; };
    if (clock_start_) {
        if (next_step_ < scenario_.timeline.size()) consider(*clock_start_ + scenario_.timeline[next_step_].at);
        if (scenario_.sample_every_s > 0) consider(next_sample_);
    }
    if (!later_.empty()) consider(later_.begin()->first);
    if (auto deadline = deadline_mono()) consider(*deadline);
    return due;
}

Effects World::advance(Now now) {
    last_now_ = now;
    Effects out;
    auto add = [&out](Effects more) { out.insert(out.end(), more.begin(), more.end()); };
    if (clock_start_) {
        const auto& timeline = scenario_.timeline;
        // Runs every step whose time has come, in timeline order, so a late call catches up on
        // several steps at once.
        for (; next_step_ < timeline.size() && *clock_start_ + timeline[next_step_].at <= now.mono; ++next_step_)
            add(run_step(timeline[next_step_].args, timeline[next_step_].what, now));
    }
    while (!later_.empty() && later_.begin()->first <= now.mono) {
        // The step is copied before its entry is erased, so run_step works on a value that no
        // longer depends on later_.
        const Json step = later_.begin()->second;
        later_.erase(later_.begin());
        add(run_step(step, step["do"].get<std::string>(), now));
    }
    // At most one periodic tick happens per call.
    if (clock_start_ && scenario_.sample_every_s > 0 && next_sample_ <= now.mono) {
        tick(now, out);
        // After a stall the next tick comes a whole period later, not in a burst.
        next_sample_ += scenario_.sample_every_s;
        // For a period of 0.01, next_sample_ at 5.00 and now at 5.35: 5.01 is still past due, so
        // the next sample moves to 5.36.
        if (next_sample_ <= now.mono) next_sample_ = now.mono + scenario_.sample_every_s;
    }
    // The stand-in shuts nothing down: an episode that runs out just expires.
    if (live_episode() && now.wall >= (*episode_)["deadline_ts"].get<double>()) add(end_episode(5));
    return out;
}

// Runs every cued step with this signal number, in list order. It does not need the clock to have
// started.
Effects World::cued(std::uint64_t signal, Now now) {
    last_now_ = now;
    Effects out;
    for (const auto& step : scenario_.on_signal) {
        if (step.on_signal != signal) continue;
        auto more = run_step(step.args, step.what, now);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// bases_ stays index-parallel to devices_. It holds each reading without ts as the centre for
// drift, or null for a device without a state. Stored states are stamped again with now.
void World::list_devices(const Json& devices, Now now) {
    devices_ = devices;
    bases_.clear();
    for (auto& d : devices_) {
        const bool has_reading = d.contains("state") && d["state"].is_object();
        bases_.push_back(has_reading ? without_ts(d["state"]) : Json(nullptr));
        if (has_reading) d["state"] = stamped(d["state"], now);
    }
}

// Chooses the action by the step's name. An unknown name yields no effects.
Effects World::run_step(const Json& step, const std::string& what, Now now) {
    if (what == "sample") return samples(step, now);
    if (what == "event") {
        Json e;
        e["t"] = "event";
        e["device_uid"] = step["device"];
        e["event_type"] = step["event_type"];
        e["severity"] = step.value("severity", 1);
        e["ts"] = stamp(now);
        return push(std::move(e));
    }
    if (what == "status") {
        status_.merge_patch(step["set"]);
        return status_push();
    }
    if (what == "config") {
        // A config step gives a new token and syncs the status before the status push, so the push
        // already shows the change.
        config_.merge_patch(step["set"]);
        next_token();
        sync_status_with_config();
        return status_push();
    }
    // There is no push for the list: clients see it in their next snapshot.
    if (what == "devices") {
        list_devices(step["set"], now);
        return {};
    }
    if (what == "shutdown") return start_episode(step, now);
    if (what == "shutdown_end") return end_episode(step.value("phase", 4));
    if (what == "drop") return {Output{Output::Kind::Drop, "", step.value("for_s", 0.0)}};
    // Without a "line", the step sends a push object that is left unfinished.
    if (what == "garbage") return {Output{Output::Kind::Raw, step.value("line", "{\"t\":\"push\",\"push\":"), 0}};
    if (what == "answer") {
        // Checked when the scenario was read.
        scenario_.answers[step["request"].get<std::string>()] = *parse_answer_mode(step);
        return {};
    }
    return {};
}

// With a string "device" only that device is sampled, otherwise every device is. Any "state" in
// the step, without its ts, is a change applied on top of the drift.
Effects World::samples(const Json& step, Now now) {
    Effects out;
    const bool one = step.contains("device") && step["device"].is_string();
    const Json change = step.contains("state") && step["state"].is_object() ? without_ts(step["state"]) : Json(nullptr);
    bool found = false;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        Json& d = devices_[i];
        if (one && d["device_uid"] != step["device"]) continue;
        found = true;
        const bool has_reading = d.contains("state") && d["state"].is_object();
        // A device with no reading and no change has nothing to drift from, so it is skipped.
        if (!has_reading && change.is_null()) continue;
        Json base = bases_[i].is_object() ? bases_[i] : Json::object();
        Json reading = drift(base, has_reading ? without_ts(d["state"]) : Json::object(), rng_);
        // The change goes into both base and reading, so later drift wanders around the new values
        // and not the old ones.
        if (!change.is_null()) {
            base.merge_patch(change);
            reading.merge_patch(change);
        }
        bases_[i] = base;
        d["state"] = stamped(reading, now);
        Json s;
        s["t"] = "sample";
        s["device_uid"] = d["device_uid"];
        s["state"] = d["state"];
        auto pushed = push(std::move(s));
        out.insert(out.end(), pushed.begin(), pushed.end());
    }
    // A sample for a device the agent does not list, for clients to cope with.
    if (one && !found && !change.is_null()) {
        Json s;
        s["t"] = "sample";
        s["device_uid"] = step["device"];
        s["state"] = stamped(change, now);
        return push(std::move(s));
    }
    return out;
}

void World::tick(Now now, Effects& out) {
    // An empty step samples every device.
    auto pushed = samples(Json::object(), now);
    out.insert(out.end(), pushed.begin(), pushed.end());
    // Each tick counts as an upload while the cloud answers; else it queues up.
    if (status_["enrolled"] != true) return;
    if (status_["cloud_reachable"] == true) {
        status_["last_ship_ts"] = stamp(now);
        status_["buffer_depth"] = 0;
    } else if (status_["buffer_depth"].is_number_unsigned()) {
        status_["buffer_depth"] = status_["buffer_depth"].get<std::uint64_t>() + devices_.size();
    }
}

// The device comes from the step, then the config's mains_device_id, then the first device. It
// stays empty when none of these exists.
Effects World::start_episode(const Json& step, Now now) {
    const Json shutdown = config_.value("shutdown", Json::object());
    std::string uid = step.value("device", "");
    if (uid.empty() && shutdown.contains("mains_device_id") && shutdown["mains_device_id"].is_string())
        uid = shutdown["mains_device_id"].get<std::string>();
    if (uid.empty() && !devices_.empty()) uid = devices_[0]["device_uid"].get<std::string>();
    // The countdown comes from the step, then the config; if neither is positive, 60 seconds.
    double countdown = step.value("countdown_s", 0.0);
    if (countdown <= 0) countdown = shutdown.value("countdown_s", 0.0);
    if (countdown <= 0) countdown = 60;

    // An explicit number also resets the counter, so episode 7 makes the next unnumbered one 8.
    const std::uint64_t number = step.contains("episode") ? step["episode"].get<std::uint64_t>() : next_episode_;
    next_episode_ = number + 1;
    // Postponements left: 0 when can_defer is false, otherwise "defers", which defaults to 1.
    defers_left_ = step.value("can_defer", true) ? step.value("defers", std::uint64_t{1}) : 0;

    Json e;
    e["episode"] = number;
    e["phase"] = 1;
    e["cause"] = step.value("cause", 1);
    e["device_uid"] = uid;
    // The start is floored and the countdown rounded up: at 100.6 with 1.2 s, the deadline is 100
    // + 2 = 102.
    e["deadline_ts"] = stamp(now) + whole_seconds(countdown);
    e["can_defer"] = defers_left_ > 0;
    episode_ = e;
    return push(tagged("shutdown", e));
}

// Does nothing unless an episode is live. Otherwise it sets the end phase, forbids postponing and
// pushes the whole record. The record stays in episode_, so its number is kept.
Effects World::end_episode(int phase) {
    if (!live_episode()) return {};
    (*episode_)["phase"] = phase;
    (*episode_)["can_defer"] = false;
    return push(tagged("shutdown", *episode_));
}

// Only phases 1 and 2 count as live. Every other phase has ended.
bool World::live_episode() const {
    return episode_ && ((*episode_)["phase"] == 1 || (*episode_)["phase"] == 2);
}

Effects World::push(Json body) const {
    Json message;
    message["t"] = "push";
    message["push"] = std::move(body);
    return {Output{Output::Kind::Push, compact(message), 0}};
}

Effects World::status_push() const {
    return push(tagged("service_status", status_));
}

// Without a shutdown object in the config, status.shutdown is left as it is. Otherwise it is
// rebuilt with enabled defaulting to false and a null mains_device_id when the config has none.
void World::sync_status_with_config() {
    if (!config_.contains("shutdown") || !config_["shutdown"].is_object()) return;
    const Json& s = config_["shutdown"];
    Json status;
    status["enabled"] = s.value("enabled", false);
    status["mains_device_id"] = s.contains("mains_device_id") ? s["mains_device_id"] : Json(nullptr);
    status_["shutdown"] = status;
}

// Returns the first device with this uid, or null. The pointer refers into devices_, which a
// "devices" step replaces.
const Json* World::device(const std::string& uid) const {
    for (const auto& d : devices_)
        if (d["device_uid"] == uid) return &d;
    return nullptr;
}

// The revision counter is bumped first, so the first token is "rev-1".
void World::next_token() { config_["based_on"] = "rev-" + std::to_string(++revision_); }

}  // namespace standin
