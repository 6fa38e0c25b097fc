#pragma once
// Cloud connection codes: "UPS1", the base32 of a small JSON payload naming
// the cloud address and the enrolment code, then two check characters.
// The checks are for the user's benefit: they catch copying errors, they
// protect nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel_ipc::connect {

// In the order decode tests them.
enum class ConnectError : std::uint8_t {
    TooLong = 1,
    BadPrefix,
    TooShort,
    BadAlphabet,
    BadLength,
    BadChecksum,
    BadPayload,
    BadUrl,
    BadCode,
};

std::string_view debug_name(ConnectError e);

// The decoded payload: {"u": cloud address, "c": enrolment code}.
struct Payload {
    std::string u;
    std::string c;
};

struct ConnectionInfo {
    std::string url;
    std::string code;
    std::string host;

    bool operator==(const ConnectionInfo&) const = default;
};

// The two strings go into the payload as they are: an address holding a
// quotation mark gives a code that decode refuses.
std::string encode(std::string_view url, std::string_view code);

// From the dialog's two fields: trimmed, and "https://" put in front of an
// address with no (lower-case) scheme; an empty address stays empty.
std::string encode_from_fields(std::string_view address, std::string_view code);

// Blanks, tabs, line breaks and form feeds anywhere are ignored, and so is
// the case of ASCII letters.
std::expected<ConnectionInfo, ConnectError> decode(std::string_view text);

// RFC 4648 alphabet, upper case, no padding.
std::string b32_encode(std::string_view bytes);

// The first two base32 characters of the SHA-256 of the bytes.
std::string check_of(std::string_view bytes);

// The host part of an http or https address, a view into `url`.
std::optional<std::string_view> host_of(std::string_view url);
std::expected<std::string, ConnectError> validated_host(std::string_view url);

// 1 to 64 ASCII letters and digits.
std::expected<void, ConnectError> validate_code(std::string_view code);

}  // namespace vantorel_ipc::connect
