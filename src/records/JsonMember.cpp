#include "records/JsonMember.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace ratemark {

namespace {

// Returns null for a non-object, so a readers call on an array or a scalar never throws.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A text made only of white space trims to an empty view, which parseWhole then rejects.
std::string_view trimmed(std::string_view s) {
    const char* space = " \t\r\n\f\v";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

// Whole-text parse; from_chars never consults the locale.
template <typename T>
std::optional<T> parseWhole(std::string_view s) {
    s = trimmed(s);
    // A single leading '+' is accepted because from_chars does not take one; a lone "+" is empty
    // after removal and gives nullopt.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Trailing characters reject the whole text: "12abc" gives nullopt rather than 12.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Truncates toward zero (3.9 gives 3, -3.9 gives -3), then applies the caller's bounds.
std::optional<std::int64_t> fromDouble(double d, std::int64_t min, std::int64_t max) {
    if (!std::isfinite(d)) return std::nullopt;
    double t = std::trunc(d);
    // Compare in double before converting: converting an out-of-range double is undefined.
    if (t < static_cast<double>(min) ||
        t >= -static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::nullopt;
    // The double check above bounds t below 2^63 (9223372036854775808.0), so 1e19 is rejected
    // before this cast.
    auto v = static_cast<std::int64_t>(t);
    if (v < min || v > max) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> JsonMember::text(const nlohmann::json& object, const char* name) {
    const auto* v = member(object, name);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get_ref<const std::string&>();
}

std::optional<std::int64_t> JsonMember::toInt64(const nlohmann::json& value, std::int64_t min,
                                                std::int64_t max) {
    // A signed integer only needs the bounds check.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        auto v = value.get<std::int64_t>();
        if (v < min || v > max) return std::nullopt;
        return v;
    }
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // A negative max rejects every unsigned value; 2^63 exceeds INT64_MAX and is rejected
        // before the conversion.
        if (max < 0 || v > static_cast<std::uint64_t>(max)) return std::nullopt;
        auto s = static_cast<std::int64_t>(v);
        if (s < min) return std::nullopt;
        return s;
    }
    if (value.is_number_float()) return fromDouble(value.get<double>(), min, max);
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        // The integer parse comes first so large integers in text keep full precision; " 3.7 "
        // fails it and goes on to the double path, giving 3.
        if (auto i = parseWhole<std::int64_t>(s)) {
            if (*i < min || *i > max) return std::nullopt;
            return i;
        }
        // Exponent texts such as "1e3" also land here and become 1000; "inf" parses and is then
        // refused by fromDouble.
        if (auto d = parseWhole<double>(s)) return fromDouble(*d, min, max);
    }
    return std::nullopt;
}

std::optional<double> JsonMember::toDouble(const nlohmann::json& value) {
    std::optional<double> d;
    if (value.is_number())
        d = value.get<double>();
    else if (value.is_string())
        d = parseWhole<double>(value.get_ref<const std::string&>());
    // NaN and infinity, whether from a number or from text such as "nan", give nullopt.
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

std::optional<std::int32_t> JsonMember::int32(const nlohmann::json& object, const char* name) {
    const auto* v = member(object, name);
    if (!v) return std::nullopt;
    auto i = toInt64(*v, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max());
    if (!i) return std::nullopt;
    // toInt64 has already bounded the value to the int32 range, so this cast keeps the value
    // unchanged.
    return static_cast<std::int32_t>(*i);
}

std::optional<std::int64_t> JsonMember::int64(const nlohmann::json& object, const char* name) {
    const auto* v = member(object, name);
    if (!v) return std::nullopt;
    return toInt64(*v, std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::int64_t>::max());
}

std::optional<double> JsonMember::number(const nlohmann::json& object, const char* name) {
    const auto* v = member(object, name);
    if (!v) return std::nullopt;
    return toDouble(*v);
}

}  // namespace ratemark
