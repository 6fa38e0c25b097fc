// Reading agent lines that carry records: a snapshot answer of 16 devices,
// each with a full reading and capabilities, and a service status push.

#include "ipc/json.hpp"
#include "ipc/message.hpp"
#include "ipc/payload.hpp"

#include <benchmark/benchmark.h>

#include <utility>
#include <string>

namespace json = vantorel_ipc::json;
namespace message = vantorel_ipc::message;
namespace payload = vantorel_ipc::payload;

namespace {

// Builds a snapshot response of 16 devices whose source alternates 1, 2, 1, …; the index is
// appended as digits, so for device 3 the uid is "ups-3-4f1c9a" and ts becomes 17658600003.
std::string snapshot_line() {
    std::string devices;
    for (int i = 0; i < 16; ++i) {
        if (i > 0) {
            devices += ',';
        }
        const std::string n = std::to_string(i);
        devices += R"({"device_uid":"ups-)" + n + R"(-4f1c9a","vendor":"Vantorel","model":"Line 1500 RM",)"
                   R"("serial":"VT15)" + n + R"(0022871","source":)" + std::to_string(1 + i % 2) +
                   R"(,"capabilities":["beeper_enable","beeper_disable","beeper_mute","battery_test_quick",)"
                   R"("battery_test_deep","battery_test_cancel"],"state":{"ts":1765860000)" + n +
                   R"(,"status_flags":17,"load_pct":37.5,"battery_charge":100.0,"battery_runtime_s":2460,)"
                   R"("battery_voltage":27.3,"input_voltage":231.2,"output_voltage":230.0,"input_frequency":50.01,)"
                   R"("output_frequency":50.0,"temperature":29.5}})";
    }
    return R"({"t":"response","id":12345,"res":{"t":"snapshot","devices":[)" + devices + "]}}";
}

std::string service_status_line() {
    return R"({"t":"push","push":{"t":"service_status","agent_version":"0.9.12","agent_id":"agt_7d2f61b0c4",)"
           R"("enrolled":true,"cloud_url":"https://cloud.vantorel.example/api/v1","cloud_reachable":true,)"
           R"("last_ship_ts":1765860012,"buffer_depth":3,"source":"snmp","source_unavailable":null,)"
           R"("tick_interval_s":5,"branding":{"product_name":"Rack Power","accent_color":"#5b8cff"},)"
           R"("shutdown":{"enabled":true,"mains_device_id":"ups-0-4f1c9a"}}})";
}

// Reads `line` as the client does: the envelope's body under `body_key`
// read by `read`, the rest passed over.
template <class Read>
auto read_body(const std::string& line, std::string_view body_key, Read read) -> decltype(read(std::declval<json::Reader&>())) {
    // A fresh reader per call enters the envelope object and walks its members in order, skipping
    // ones like "t" and "id" until the body key.
    json::Reader in(line);
    in.open_object();
    std::string_view key;
    while (in.next_member(key)) {
        if (key == body_key) {
            // Returns as soon as the body is read, so members after the body key are never
            // visited.
            return read(in);
        }
        in.skip();
    }
    // Reached only when the envelope has no member named body_key, e.g. "no res".
    return std::unexpected(std::string("no ") + std::string(body_key));
}

template <class Read>
void read_lines(benchmark::State& state, const std::string& line, std::string_view body_key, Read read) {
    for (auto _ : state) {
        // The same line is read from scratch every iteration; a failed read ends the benchmark
        // with the reader's error.
        auto record = read_body(line, body_key, read);
        if (!record) {
            state.SkipWithError(record.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(record);
    }
    // Iterations are cast to 64 bits before multiplying by the line length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The line length is reported so runs of the two lines can be compared per byte.
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_SnapshotLine(benchmark::State& state) {
    // Response bodies sit under "res" and are read by read_response.
    read_lines(state, snapshot_line(), "res", message::read_response);
}

void BM_ServiceStatusLine(benchmark::State& state) {
    // Push bodies sit under "push" and are read by read_push.
    read_lines(state, service_status_line(), "push", payload::read_push);
}

}  // namespace

BENCHMARK(BM_SnapshotLine);
BENCHMARK(BM_ServiceStatusLine);
