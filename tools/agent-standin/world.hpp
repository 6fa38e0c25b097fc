#pragma once
// What the stand-in agent knows and does: devices, status, configuration and
// shutdown episode, the timeline that changes them, and the answers to requests.

#include "tools/agent-standin/scenario.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace standin {

// Times in seconds: `mono` on the steady clock schedules, `wall` stamps messages.
struct Now {
    double mono = 0;
    double wall = 0;  // since the Unix epoch
};

// One thing the server must do after a step or an answer, in order.
struct Output {
    enum class Kind { Push, Raw, Drop };
    Kind kind = Kind::Push;
    std::string line;   // Push: to every subscribed session; Raw: to every welcomed one
    double away_s = 0;  // Drop: close every session and accept none for this long
};
using Effects = std::vector<Output>;

struct Reply {
    std::optional<std::string> response;  // none: the request goes unanswered
    Effects effects;                      // carried out after the response
    bool subscribed = false;              // the session now receives pushes
};

class World {
public:
    World(Scenario scenario, Now now);

    Json welcome(bool privileged) const;

    // The answer to the request `req` sent with `id`.
    Reply answer(std::uint64_t id, const Json& req, Now now);

    // The timeline's clock starts with the first subscription, so a client
    // that connects late still sees every step.
    void start_clock(Now now);

    // When `advance` next has something to do (steady clock), if ever.
    std::optional<double> next_due() const;
    Effects advance(Now now);

    // The steps cued to the stand-in's `signal`th SIGUSR1, in file order.
    Effects cued(std::uint64_t signal, Now now);

private:
    void list_devices(const Json& devices, Now now);
    Effects run_step(const Json& step, const std::string& what, Now now);
    Effects samples(const Json& step, Now now);
    Effects start_episode(const Json& step, Now now);
    Effects end_episode(int phase);
    Effects push(Json body) const;
    Effects status_push() const;
    void tick(Now now, Effects& out);
    void sync_status_with_config();
    bool live_episode() const;
    std::optional<double> deadline_mono() const;
    const Json* device(const std::string& uid) const;
    void next_token();

    Json respond_to(const std::string& tag, const Json& req, Now now, Effects& effects);
    Json send_command(const Json& req, Now now);
    Json enroll(const Json& req, Now now, Effects& effects);
    Json set_config(const Json& req, Effects& effects);
    Json test_snmp_target(const Json& req);
    Json shutdown_answer(const Json& req, bool defer, Now now, Effects& effects);

    Scenario scenario_;
    Json devices_;
    std::vector<Json> bases_;  // per device: the reading its samples wander around
    Json status_;
    Json config_;
    std::optional<Json> episode_;
    std::uint64_t defers_left_ = 0;
    std::uint64_t next_episode_ = 1;
    std::uint64_t revision_ = 1;

    std::optional<double> clock_start_;
    std::size_t next_step_ = 0;
    double next_sample_ = 0;
    std::multimap<double, Json> later_;  // steps set off by requests, by steady time

    // Bridges the two clocks for deadlines; set at every `advance` and answer.
    Now last_now_;
    std::mt19937 rng_{20240611};
};

// A message as one compact line, without the line break.
std::string compact(const Json& message);

// A record sent as a tagged variant: its keys beside "t".
Json tagged(const char* tag, const Json& record);

}  // namespace standin
