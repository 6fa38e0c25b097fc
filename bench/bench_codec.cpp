// Line decoding and encoding throughput on typical agent traffic.
//
//   bench_codec            the benchmarks
//   bench_codec --lines    the typical lines, "name<TAB>line" each, for
//                          bench/json_loads.py (see bench/codec_beside_python.sh)
#include "bench/agent_lines.hpp"
#include "ipc/codec.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace vantorel_ipc;

namespace {

// Each iteration decodes the same already-built line, so only decode_line is timed; the first
// failure reports its error and ends the run instead of timing failures.
void decode(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        auto msg = codec::decode_line(line);
        if (!msg) {
            state.SkipWithError(msg.error().c_str());
            // The break is needed because SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(msg);
    }
    // One item per decoded line; bytes are iterations times the line length, so 1000 iterations of
    // a 2 KiB line count 2000 KiB.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// The 16-device line is built when the argument is evaluated, before decode starts, so its
// construction is never timed.
void BM_DecodeSnapshotResponse(benchmark::State& state) { decode(state, bench_lines::snapshot_line(16)); }
void BM_DecodeSamplePush(benchmark::State& state) { decode(state, bench_lines::sample_line); }

// Builds a SetConfig patch with four SNMP targets: odd indices (1 and 3) use V3, clear the
// community and carry v3 settings, while even ones use V2c and keep the community.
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
        // snmp_targets was initialised to an empty vector in the patch above, so the arrow access
        // always has a value.
        patch.snmp_targets->push_back(t);
    }
    patch.shutdown = config::ShutdownPatch{true, "usb-0001", 30, 60};
    // The message is built once outside the loop, so each iteration times encode_line alone.
    const message::ClientMessage msg = message::RequestMessage{17, message::request::SetConfig{patch}};
    for (auto _ : state) {
        auto line = codec::encode_line(msg);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The best of the repetitions too, as bench/json_loads.py reports the best.
double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// "best" adds the minimum over repetitions next to the usual statistics; it only differs from a
// single run when repetitions are requested.
BENCHMARK(BM_DecodeSnapshotResponse)->ComputeStatistics("best", best);
BENCHMARK(BM_DecodeSamplePush)->ComputeStatistics("best", best);
BENCHMARK(BM_EncodeSetConfig);

int main(int argc, char** argv) {
    // The lines are printed before benchmark::Initialize, so "--lines" must be the only argument
    // and never reaches the benchmark flag parser.
    if (argc == 2 && std::string_view(argv[1]) == "--lines") {
        for (const auto& [name, line] : bench_lines::typical_lines()) {
            std::printf("%s\t%s\n", name.c_str(), line.c_str());
        }
        return 0;
    }
    // Initialize consumes the library's own flags from argv before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
