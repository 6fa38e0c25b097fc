/*
 * Builds and reads cloud connection codes. Encoding writes the URL and enrolment code into a fixed
 * JSON shape, base32-encodes it after the prefix and appends two check characters taken from its
 * SHA-256. Decoding reverses this in a fixed order of checks: it drops blanks, folds lower case to
 * upper, checks prefix, length, alphabet, padding bits and checksum, parses the JSON, then
 * validates the host and the code, returning the first error it meets. host_of also serves callers
 * that only need the host of a stored cloud address.
 */
#include "ipc/connect.hpp"

#include "ipc/branding.hpp"
#include "ipc/json_read.hpp"
#include "ipc/utf8.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace vantorel_ipc::connect {

// Found by the JSON reader through the payload's namespace.
static json::Status read(json::Reader& in, Payload& out) {
    // Both keys are required, so a payload missing either fails parse_as and decode reports
    // BadPayload.
    return json::read_record(in, "Payload", out, json::required("u", &Payload::u), json::required("c", &Payload::c));
}

namespace {

constexpr std::string_view prefix = "UPS1";
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Counted after blanks are removed, so spaces and line breaks in a pasted code do not count.
constexpr std::size_t max_code_bytes = 512;
constexpr std::size_t max_host_bytes = 255;
// Upper bound on the enrolment code that validate_code accepts.
constexpr std::size_t max_enrolment_bytes = 64;

bool pasted_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Accepts upper case only; decode has already folded lower case. 'A' maps to 0, 'Z' to 25, '2' to
// 26 and '7' to 31.
std::optional<unsigned> b32_value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned>(c - 'A');
    }
    if (c >= '2' && c <= '7') {
        return static_cast<unsigned>(c - '2' + 26);
    }
    return std::nullopt;
}

}  // namespace

std::string_view debug_name(ConnectError e) {
    switch (e) {
    case ConnectError::TooLong: return "TooLong";
    case ConnectError::BadPrefix: return "BadPrefix";
    case ConnectError::TooShort: return "TooShort";
    case ConnectError::BadAlphabet: return "BadAlphabet";
    case ConnectError::BadLength: return "BadLength";
    case ConnectError::BadChecksum: return "BadChecksum";
    case ConnectError::BadPayload: return "BadPayload";
    case ConnectError::BadUrl: return "BadUrl";
    case ConnectError::BadCode: return "BadCode";
    }
    return "Unknown";
}

// Takes eight bits per byte and writes five-bit groups from the top. For the single byte 0x66: 8
// bits give 0x66>>3 = 12 ('M') with 3 bits (6) left, and the tail 6<<2 = 24 gives 'Y', so the
// output is "MY". The reserve is ceil(8n/5).
std::string b32_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    unsigned buffer = 0;
    unsigned bits = 0;
    for (char ch : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(ch);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += alphabet[(buffer >> bits) & 0x1F];
        }
        // Keeps only the fewer than 5 unread bits, so the buffer never holds more than 12 bits.
        buffer &= (1u << bits) - 1;
    }
    // The last partial group is padded on the right with zero bits, which decode insists on.
    if (bits > 0) {
        out += alphabet[(buffer << (5 - bits)) & 0x1F];
    }
    return out;
}

// Two base32 characters carry the top 10 bits of the digest, so a random copying error slips
// through about once in 1024 codes.
std::string check_of(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length < 2) {
        // No digest, no check characters: such a code never decodes.
        return {};
    }
    const std::string_view d(reinterpret_cast<const char*>(digest.data()), length);
    return b32_encode(d).substr(0, 2);
}

// The reserve of 15 covers the literal JSON pieces: 6 + 7 + 2 characters.
std::string encode(std::string_view url, std::string_view code) {
    std::string payload;
    payload.reserve(url.size() + code.size() + 15);
    payload += R"({"u":")";
    payload += url;
    payload += R"(","c":")";
    payload += code;
    payload += R"("})";
    std::string out(prefix);
    out += b32_encode(payload);
    out += check_of(payload);
    return out;
}

// Both fields are trimmed before use, and the scheme test is case-sensitive.
std::string encode_from_fields(std::string_view address, std::string_view code) {
    const std::string_view a = branding::trim_white_space(address);
    std::string url;
    if (!a.empty() && !a.starts_with("http://") && !a.starts_with("https://")) {
        url = "https://";
    }
    url += a;
    return encode(url, branding::trim_white_space(code));
}

// The reserve is capped, so a huge paste never allocates more than one byte past the limit.
std::expected<ConnectionInfo, ConnectError> decode(std::string_view text) {
    std::string s;
    s.reserve(std::min(text.size(), max_code_bytes + 1));
    for (char c : text) {
        if (pasted_blank(c)) {
            continue;
        }
        s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // Checked after each kept character, so long input stops as soon as it passes 512 bytes.
        if (s.size() > max_code_bytes) {
            return std::unexpected(ConnectError::TooLong);
        }
    }
    if (!s.starts_with(prefix)) {
        return std::unexpected(ConnectError::BadPrefix);
    }
    // Four prefix characters, two check characters and at least two body characters, the fewest
    // that make one byte.
    if (s.size() < 8) {
        return std::unexpected(ConnectError::TooShort);
    }
    const std::string_view body = std::string_view(s).substr(prefix.size(), s.size() - prefix.size() - 2);
    const std::string_view check = std::string_view(s).substr(s.size() - 2);

    std::string bytes;
    bytes.reserve(body.size() * 5 / 8);
    unsigned buffer = 0;
    unsigned bits = 0;
    for (char c : body) {
        const auto v = b32_value(c);
        if (!v) {
            return std::unexpected(ConnectError::BadAlphabet);
        }
        buffer = (buffer << 5) | *v;
        bits += 5;
        // Five bits arrive per character, so at most one byte is complete after each.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
            buffer &= (1u << bits) - 1;
        }
    }
    // A real encoding leaves fewer than 5 bits, all zero. Two characters give 10 bits, one byte
    // and 2 zero bits; three characters leave 7 bits and are refused.
    if (bits >= 5 || buffer != 0) {
        return std::unexpected(ConnectError::BadLength);
    }
    // The check is compared only after the body decoded cleanly, so BadChecksum always means
    // well-formed base32 with the wrong check.
    if (check_of(bytes) != check) {
        return std::unexpected(ConnectError::BadChecksum);
    }
    auto payload = json::parse_as<Payload>(bytes);
    if (!payload) {
        return std::unexpected(ConnectError::BadPayload);
    }
    auto host = validated_host(payload->u);
    if (!host) {
        return std::unexpected(host.error());
    }
    if (auto ok = validate_code(payload->c); !ok) {
        return std::unexpected(ok.error());
    }
    // The URL and code are returned as the payload held them; only the host is extracted.
    return ConnectionInfo{std::move(payload->u), std::move(payload->c), std::move(*host)};
}

// Only lower-case schemes match. The host ends at the first '#', '/' or '?', or at the end of the
// URL, and keeps any ":port" or brackets.
std::optional<std::string_view> host_of(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    const std::string_view host = rest.substr(0, rest.find_first_of("#/?"));
    if (host.empty() || host.size() > max_host_bytes) {
        return std::nullopt;
    }
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        // Refuses '@', so no user part can pass as a host, along with blanks, control bytes and
        // anything outside printable ASCII.
        if (c == '@' || c < 33 || c > 126) {
            return std::nullopt;
        }
    }
    return host;
}

std::expected<std::string, ConnectError> validated_host(std::string_view url) {
    if (auto host = host_of(url)) {
        return std::string(*host);
    }
    return std::unexpected(ConnectError::BadUrl);
}

// Checks ASCII ranges directly rather than a locale-dependent classifier, so the result is the
// same everywhere.
std::expected<void, ConnectError> validate_code(std::string_view code) {
    if (code.empty() || code.size() > max_enrolment_bytes) {
        return std::unexpected(ConnectError::BadCode);
    }
    for (char c : code) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return std::unexpected(ConnectError::BadCode);
        }
    }
    return {};
}

}  // namespace vantorel_ipc::connect
