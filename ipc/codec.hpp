#pragma once
// The line format of the agent protocol: one compact JSON object per line.

#include "ipc/message.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel_ipc::codec {

// The message as compact JSON, "t" first, without the line terminator; an
// error naming the key when a text in it is not valid UTF-8.
std::expected<std::string, std::string> encode_line(const message::ClientMessage& msg);

// One agent line read whole as a ServerMessage; the error describes the fault.
std::expected<message::ServerMessage, std::string> decode_line(std::string_view line);

// Why a line could not be taken from the stream; either ends the connection.
enum class LineError : std::uint8_t {
    InvalidUtf8,  // "stream did not contain valid UTF-8"
    TooLong,      // longer than LineBuffer::max_line, its "\r\n" or "\n" not counted
};
std::string_view line_error_text(LineError e);

// Splits the bytes read from the agent into lines. The caller reads into a
// buffer of `read_size` bytes and appends what it got.
class LineBuffer {
public:
    static constexpr std::size_t read_size = 8192;
    // No legitimate agent line comes near this; a longer one ends the connection.
    static constexpr std::size_t max_line = 16 * 1024 * 1024;

    void append(std::string_view bytes);

    // The next complete line without its "\n" (and a "\r" before it), or none
    // when more bytes are needed.
    std::optional<std::expected<std::string, LineError>> next_line();

    // At end of stream: the bytes left without a final "\n" as a last line,
    // or none when nothing is left.
    std::optional<std::expected<std::string, LineError>> finish();

private:
    std::string pending_;
    std::size_t start_ = 0;    // where the next line begins in pending_
    std::size_t scanned_ = 0;  // bytes of pending_ before this hold no "\n" after start_
};

}  // namespace vantorel_ipc::codec
