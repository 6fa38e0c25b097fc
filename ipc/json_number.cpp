#include "ipc/json_number.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace vantorel_ipc::json::number_value {
namespace {

// The power of ten of the number's first significant digit, the exponent
// saturated; none for zero. Only its sign matters: a number out of range
// is either far too large or far too small.
std::optional<long long> magnitude(std::string_view written) {
    const std::size_t sign = written.starts_with('-') ? 1 : 0;
    const std::size_t e = std::min(written.find_first_of("eE"), written.size());
    const std::string_view mantissa = written.substr(sign, e - sign);
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto integer_digits = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
    const auto at = static_cast<long long>(first);
    const long long place = at < integer_digits ? integer_digits - 1 - at : integer_digits - at;
    long long exponent = 0;
    if (e < written.size()) {
        std::size_t i = e + 1;
        const bool negative = written[i] == '-';
        if (written[i] == '-' || written[i] == '+') ++i;
        for (; i < written.size(); ++i) {
            exponent = std::min(exponent * 10 + (written[i] - '0'), 1'000'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    return place + exponent;
}

}  // namespace

double nearest_double(std::string_view written) {
    double d = 0;
    if (std::from_chars(written.data(), written.data() + written.size(), d).ec == std::errc::result_out_of_range) {
        const double limit = magnitude(written).value_or(0) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        d = written.starts_with('-') ? -limit : limit;
    }
    return d;
}

}  // namespace vantorel_ipc::json::number_value
