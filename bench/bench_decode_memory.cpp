// What one agent line costs in memory and time to decode, whatever its
// shape: the largest lines a broken agent can send under the 16 MiB cap (an
// unknown key holding an array of zeros, one long text the record keeps)
// and a real snapshot of 5 000 units. Each benchmark reports the line's size
// and the highest heap use above what was in use before, as bytes and as a
// multiple of the line; the goal is below 8 times the line for every shape.
//
// "Decode" counts decode_line alone on a line already read; "ReadAndDecode"
// counts the line's way through the line reader too, in the 8 KiB reads
// the client makes, as the programs pay it.

#include "bench/agent_lines.hpp"
#include "ipc/codec.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Heap use, counted by the replaced global allocation functions below.
std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t size) {
    // The size rides in front of the block, so that the release knows it.
    auto* block = static_cast<std::max_align_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = in_use.fetch_add(size) + size;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return block + 1;
}

void uncounted(void* p) noexcept {
    if (p == nullptr) return;
    auto* block = static_cast<std::max_align_t*>(p) - 1;
    in_use.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

using namespace vantorel_ipc;

// Decodes `line` as the client would; false with the error on the state.
bool decoded(benchmark::State& state, std::string_view line) {
    auto msg = codec::decode_line(line);
    if (!msg) {
        state.SkipWithError(msg.error().c_str());
        return false;
    }
    benchmark::DoNotOptimize(msg);
    return true;
}

bool read_and_decoded(benchmark::State& state, std::string_view bytes) {
    codec::LineBuffer reader;
    for (std::size_t at = 0; at < bytes.size(); at += codec::LineBuffer::read_size) {
        reader.append(bytes.substr(at, codec::LineBuffer::read_size));
    }
    auto line = reader.next_line();
    if (!line || !*line) {
        state.SkipWithError("the line reader gave no line");
        return false;
    }
    return decoded(state, **line);
}

template <bool through_reader>
void measure(benchmark::State& state, const std::string& line) {
    const std::string bytes = through_reader ? line + "\n" : std::string();
    std::size_t growth = 0;
    for (auto _ : state) {
        const std::size_t before = in_use.load();
        peak.store(before);
        const bool ok = through_reader ? read_and_decoded(state, bytes) : decoded(state, line);
        if (!ok) return;
        growth = std::max(growth, peak.load() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["line_MiB"] = static_cast<double>(line.size()) / (1024 * 1024);
    state.counters["peak_growth_MiB"] = static_cast<double>(growth) / (1024 * 1024);
    state.counters["peak_growth_x_line"] = static_cast<double>(growth) / static_cast<double>(line.size());
}

const std::string& small_values() {
    static const std::string line = bench_lines::small_values_line(bench_lines::largest_line);
    return line;
}
const std::string& long_string() {
    static const std::string line = bench_lines::long_string_line(bench_lines::largest_line);
    return line;
}
const std::string& snapshot_5000() {
    static const std::string line = bench_lines::snapshot_line(5000);
    return line;
}

void BM_DecodeSmallValues(benchmark::State& s) { measure<false>(s, small_values()); }
void BM_DecodeLongString(benchmark::State& s) { measure<false>(s, long_string()); }
void BM_DecodeSnapshot5000(benchmark::State& s) { measure<false>(s, snapshot_5000()); }
void BM_ReadAndDecodeSmallValues(benchmark::State& s) { measure<true>(s, small_values()); }
void BM_ReadAndDecodeLongString(benchmark::State& s) { measure<true>(s, long_string()); }
void BM_ReadAndDecodeSnapshot5000(benchmark::State& s) { measure<true>(s, snapshot_5000()); }

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

BENCHMARK(BM_DecodeSmallValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLongString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSnapshot5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeSmallValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeLongString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeSnapshot5000)->Unit(benchmark::kMillisecond);
