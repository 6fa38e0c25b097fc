#pragma once
// Agent lines for the decoding benchmarks: what a busy agent sends, and the
// largest lines a broken one can send under the 16 MiB cap.

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bench_lines {

inline std::string device_json(int i) {
    return fmt::format(
        R"({{"device_uid":"usb-{0:04}","vendor":"Vantorel","model":"Line-Interactive 1500","serial":"VT15{0:06}",)"
        R"("source":2,"capabilities":["beeper_enable","beeper_disable","beeper_mute","battery_test_quick",)"
        R"("battery_test_deep","battery_test_cancel"],"state":{{"ts":1765870000,"status_flags":17,"load_pct":{1}.5,)"
        R"("battery_charge":98.0,"battery_runtime_s":2460,"battery_voltage":27.1,"input_voltage":229.8,)"
        R"("output_voltage":230.1,"input_frequency":50.0,"output_frequency":50.0,"temperature":31.4}}}})",
        i, 20 + i % 80);
}

// The answer to get_snapshot for `devices` units.
inline std::string snapshot_line(int devices) {
    std::string line = R"({"t":"response","id":2,"res":{"t":"snapshot","devices":[)";
    for (int i = 0; i < devices; ++i) {
        if (i > 0) line += ',';
        line += device_json(i);
    }
    return line + "]}}";
}

inline const std::string sample_line =
    R"({"t":"push","push":{"t":"sample","device_uid":"usb-0003","state":{"ts":1765870005,"status_flags":17,)"
    R"("load_pct":23.5,"battery_charge":97.0,"battery_runtime_s":2400,"battery_voltage":27.0,)"
    R"("input_voltage":230.4,"output_voltage":230.0,"input_frequency":50.0,"output_frequency":50.0,"temperature":31.5}}})";

// Just under the 16 MiB line cap.
inline constexpr std::size_t largest_line = 16 * 1024 * 1024 - 100 * 1024;

// An event whose unknown key holds an array of zeros, `bytes` long in all.
inline std::string small_values_line(std::size_t bytes) {
    std::string line = R"({"t":"push","push":{"t":"event","device_uid":"u","event_type":7,"severity":1,"ts":1,"x":[0)";
    while (line.size() + 5 < bytes) line += ",0";
    return line + "]}}";
}

// An event whose device uid, a field the record keeps, is one long text.
inline std::string long_string_line(std::size_t bytes) {
    const std::string head = R"({"t":"push","push":{"t":"event","event_type":7,"severity":1,"ts":1,"device_uid":")";
    return head + std::string(bytes - head.size() - 4, 'u') + "\"}}";
}

// The typical lines, named, as bench/json_loads.py reads them too.
inline std::vector<std::pair<std::string, std::string>> typical_lines() {
    return {{"snapshot_16", snapshot_line(16)}, {"sample_push", sample_line}};
}

}  // namespace bench_lines
