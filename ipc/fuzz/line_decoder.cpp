// Feeds arbitrary bytes to the agent line splitter and decoder as the client
// does: appended in chunks, lines taken, each decoded, the rest delivered at
// end of stream. The lines must match a plain model of the line format, and
// the JSON reader must accept exactly what nlohmann's parser accepts (but for
// the refusals and the numbers that only one of them makes, see below).

#include "ipc/codec.hpp"
#include "ipc/json_check.hpp"
#include "ipc/tests/nlohmann_reading.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vantorel_ipc;

// UTF-8 as RFC 3629 has it, written apart from the library's decoder.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

// The lines a reader must deliver for `input`, and whether an invalid one
// ends the stream after them.
struct Expected {
    std::vector<std::string> lines;
    bool invalid = false;
};

Expected model(std::string_view input) {
    Expected e;
    std::size_t start = 0;
    for (;;) {
        const auto nl = input.find('\n', start);
        std::string_view line = input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl == std::string_view::npos) {
            if (!line.empty()) {
                if (!valid_utf8(line)) {
                    e.invalid = true;
                } else {
                    e.lines.emplace_back(line);
                }
            }
            return e;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!valid_utf8(line)) {
            e.invalid = true;
            return e;
        }
        e.lines.emplace_back(line);
        start = nl + 1;
    }
}

void same_verdict(std::string_view text) {
    const auto nlohmann = testing::nlohmann_reading(text);
    if (nlohmann.comparable && json::check::valid(text) != nlohmann.accepted) {
        std::abort();
    }
}

void take(std::expected<std::string, codec::LineError>&& line, std::vector<std::string>& got, bool& invalid) {
    if (!line) {
        invalid = true;
        return;
    }
    if (line->find('\n') != std::string::npos) {
        std::abort();
    }
    // Whatever the line holds, decoding gives a message or an error.
    (void)codec::decode_line(*line);
    got.push_back(std::move(*line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)codec::decode_line(input);
    same_verdict(input);

    // Chunk sizes from the first byte, so splits fall everywhere.
    const std::size_t chunk = size == 0 ? 1 : data[0] % 97 + 1;
    codec::LineBuffer buffer;
    std::vector<std::string> got;
    bool invalid = false;
    for (std::size_t pos = 0; pos < size && !invalid; pos += chunk) {
        buffer.append(input.substr(pos, chunk));
        while (!invalid) {
            auto line = buffer.next_line();
            if (!line) {
                break;
            }
            take(std::move(*line), got, invalid);
        }
    }
    if (!invalid) {
        if (auto last = buffer.finish()) {
            take(std::move(*last), got, invalid);
        }
    }
    const Expected want = model(input);
    if (got != want.lines || invalid != want.invalid) {
        std::abort();
    }
    return 0;
}
