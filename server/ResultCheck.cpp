/*
 * Checks a result submission form and rebuilds the text its checksum covers. check rejects any
 * field outside kFields and any missing one, then parses each value and accepts only the exact
 * text that the format helpers would print for it. From the parsed values it builds checksumPrefix
 * and returns it with the submitted hash. On failure only error is set, and it names the first bad
 * field. The formatters and parsers are kept strict so that every accepted figure has a single
 * text form.
 */
#include "ResultCheck.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace ratemark::server {

namespace {

// The order here is load-bearing: check reads the values as v[i] by this index and builds the
// prefix in this order, with "hash" last and excluded from it.
constexpr std::array<std::string_view, 15> kFields = {
    "action",   "session",          "latency", "jitter",    "download",
    "upload",   "server",           "socket",  "longitude", "latitude",
    "accuracy", "coordinates_mode", "misc",    "custom",    "hash"};

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Validates without building a document, with a depth bound so that a
// megabyte of "[" cannot exhaust anything.
class ObjectSax final : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return first(false); }
    bool boolean(bool) override { return first(false); }
    bool number_integer(number_integer_t) override { return first(false); }
    bool number_unsigned(number_unsigned_t) override { return first(false); }
    bool number_float(number_float_t, const string_t&) override { return first(false); }
    bool string(string_t&) override { return first(false); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool first(bool isObject) {
        if (started_) return true;
        started_ = true;
        return isObject;
    }
    bool open(bool isObject) {
        if (!first(isObject)) return false;
        // Nesting is limited to 32 levels counting the outer object, so an object holding 32
        // nested arrays fails.
        return ++depth_ <= 32;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool started_ = false;
    int depth_ = 0;
};

}  // namespace

std::string ResultCheck::formatInt(std::int64_t value) {
    // The longest int64 text, its minimum, is 20 characters, which fits in 24.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

std::string ResultCheck::formatFixed(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of the largest double has 309 digits before the point.
    char buf[330];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return std::string(buf, end);
}

std::optional<std::int64_t> ResultCheck::parseInt(std::string_view text, std::int64_t min,
                                                  std::int64_t max) {
    // Rejects an empty text, a plus sign, spaces, leading zeros such as "007", and "-0".
    // from_chars then rejects overflow, and the range test applies min and max.
    std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
    if (!isDigits(digits) || (digits.size() > 1 && digits.front() == '0') || text == "-0")
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<double> ResultCheck::parseFixed(std::string_view text) {
    std::size_t point = text.find('.');
    // Requires exactly six decimals and a whole part without leading zeros, so "0.500000" passes
    // but "00.500000" and "0.5" do not.
    if (point == std::string_view::npos || text.size() - point - 1 != 6) return std::nullopt;
    std::string_view whole = text.substr(0, point);
    if (!whole.empty() && whole.front() == '-') whole.remove_prefix(1);
    if (!isDigits(whole) || (whole.size() > 1 && whole.front() == '0') ||
        !isDigits(text.substr(point + 1)))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    // Only a text that the client's own formatting gives back is canonical.
    if (formatFixed(value) != text) return std::nullopt;
    return value;
}

bool ResultCheck::isObjectDocument(std::string_view text) {
    // An empty misc or custom field counts as valid. Parse errors make sax_parse return false; the
    // catch covers exceptions it may still throw.
    if (text.empty()) return true;
    ObjectSax sax;
    try {
        return nlohmann::json::sax_parse(text, &sax);
    } catch (const std::exception&) {
        return false;
    }
}

bool ResultCheck::isLowerHex32(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

ResultCheck::Outcome ResultCheck::check(const FormBody& form) {
    Outcome out;
    for (const auto& [name, value] : form.fields()) {
        bool known = false;
        for (auto f : kFields) known = known || f == name;
        if (!known) {
            // The unknown name is cut to 32 characters in the message, so a huge field name cannot
            // inflate the error text.
            out.error = "unknown field \"" + name.substr(0, 32) + "\"";
            return out;
        }
    }
    std::array<std::string_view, kFields.size()> v;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        auto value = form.get(kFields[i]);
        if (!value) {
            out.error = "missing field \"" + std::string(kFields[i]) + "\"";
            return out;
        }
        v[i] = *value;
    }
    // Each failure returns a copy of out with only error set.
    auto bad = [&out](std::string_view field) {
        out.error = "malformed field \"" + std::string(field) + "\"";
        return out;
    };
    constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
    constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
    if (v[0] != "mresult") return bad("action");
    if (!isLowerHex32(v[1])) return bad("session");
    std::array<std::int64_t, 4> figures{};
    for (std::size_t i = 0; i < 4; ++i) {
        // -1 is the client's "not measured"; anything below is not a figure.
        auto n = parseInt(v[2 + i], -1, i32max);
        if (!n) return bad(kFields[2 + i]);
        figures[i] = *n;
    }
    auto server = parseInt(v[6], std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max());
    if (!server) return bad("server");
    if (v[7] != "1") return bad("socket");
    auto lon = parseFixed(v[8]);
    // Apart from the normal ranges, only exactly 181 for longitude and 91 for latitude are
    // accepted.
    if (!lon || !((*lon >= -180.0 && *lon <= 180.0) || *lon == 181.0)) return bad("longitude");
    auto lat = parseFixed(v[9]);
    if (!lat || !((*lat >= -90.0 && *lat <= 90.0) || *lat == 91.0)) return bad("latitude");
    auto accuracy = parseFixed(v[10]);
    if (!accuracy || *accuracy < -1.0) return bad("accuracy");
    auto mode = parseInt(v[11], i32min, i32max);
    // The mode must be 100 when both coordinates are inside their ranges and 0 otherwise. For
    // example, latitude 91.000000 requires mode 0.
    std::int64_t wantMode = (*lat != 91.0 && *lon != 181.0) ? 100 : 0;
    if (!mode || *mode != wantMode) return bad("coordinates_mode");
    if (!isObjectDocument(v[12])) return bad("misc");
    if (!isObjectDocument(v[13])) return bad("custom");
    if (!isLowerHex32(v[14])) return bad("hash");

    // Rebuilt from the parsed values, so the text is what a correct client hashed.
    std::string& t = out.checksumPrefix;
    t.reserve(128 + v[12].size() + v[13].size());
    // The values are joined with no separators, in kFields order. The integers and fixed values go
    // in as the formatters print them, so they match the text that was received.
    t += "mresult";
    t += v[1];
    for (auto n : figures) t += formatInt(n);
    t += formatInt(*server);
    t += "1";
    t += formatFixed(*lon);
    t += formatFixed(*lat);
    t += formatFixed(*accuracy);
    t += formatInt(*mode);
    // misc and custom go in as received, not re-serialised, since only their validity was checked.
    t += v[12];
    t += v[13];
    out.hash = std::string(v[14]);
    return out;
}

}  // namespace ratemark::server
