// Line decoding and encoding throughput on typical agent traffic.
#include "ipc/codec.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

using namespace vantorel_ipc;

namespace {

std::string device_json(int i) {
    return fmt::format(
        R"({{"device_uid":"usb-{0:04}","vendor":"Vantorel","model":"Line-Interactive 1500","serial":"VT15{0:06}",)"
        R"("source":2,"capabilities":["beeper_enable","beeper_disable","beeper_mute","battery_test_quick",)"
        R"("battery_test_deep","battery_test_cancel"],"state":{{"ts":1765870000,"status_flags":17,"load_pct":{1}.5,)"
        R"("battery_charge":98.0,"battery_runtime_s":2460,"battery_voltage":27.1,"input_voltage":229.8,)"
        R"("output_voltage":230.1,"input_frequency":50.0,"output_frequency":50.0,"temperature":31.4}}}})",
        i, 20 + i);
}

std::string snapshot_line() {
    std::string devices;
    for (int i = 0; i < 16; ++i) {
        devices += (i ? "," : "") + device_json(i);
    }
    return R"({"t":"response","id":2,"res":{"t":"snapshot","devices":[)" + devices + "]}}";
}

const std::string sample_line =
    R"({"t":"push","push":{"t":"sample","device_uid":"usb-0003","state":{"ts":1765870005,"status_flags":17,)"
    R"("load_pct":23.5,"battery_charge":97.0,"battery_runtime_s":2400,"battery_voltage":27.0,)"
    R"("input_voltage":230.4,"output_voltage":230.0,"input_frequency":50.0,"output_frequency":50.0,"temperature":31.5}}})";

void decode(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        auto msg = codec::decode_line(line);
        if (!msg) {
            state.SkipWithError(msg.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(msg);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void BM_DecodeSnapshotResponse(benchmark::State& state) { decode(state, snapshot_line()); }
void BM_DecodeSamplePush(benchmark::State& state) { decode(state, sample_line); }

void BM_EncodeSetConfig(benchmark::State& state) {
    config::ConfigPatch patch{"rev-42", config::SourceChoice::Snmp, std::vector<config::SnmpTargetPatch>{}, std::nullopt};
    for (std::uint32_t i = 0; i < 4; ++i) {
        config::SnmpTargetPatch t;
        t.from = i;
        t.host = fmt::format("ups-{}.rack.example", i);
        t.port = 161;
        t.version = i % 2 ? config::SnmpVersionChoice::V3 : config::SnmpVersionChoice::V2c;
        t.name = fmt::format("Rack {}", i);
        t.community = i % 2 ? config::SecretPatch{config::SecretClear{}} : config::SecretPatch{config::SecretKeep{}};
        if (i % 2) {
            t.v3 = config::SnmpV3Patch{"monitor", config::SecurityLevel::AuthPriv, config::AuthProto::Sha256,
                                       config::SecretSet{"auth-secret"}, config::PrivProto::Aes, config::SecretKeep{}};
        }
        patch.snmp_targets->push_back(t);
    }
    patch.shutdown = config::ShutdownPatch{true, "usb-0001", 30, 60};
    const message::ClientMessage msg = message::RequestMessage{17, message::request::SetConfig{patch}};
    for (auto _ : state) {
        auto line = codec::encode_line(msg);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DecodeSnapshotResponse);
BENCHMARK(BM_DecodeSamplePush);
BENCHMARK(BM_EncodeSetConfig);
