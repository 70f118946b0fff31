/*
 * Splits a form body at '&' into name/value pairs, in order, with the value taken after the first
 * '='. get() finds a field by linear search, and parse() uses get() to refuse duplicates. Any
 * failure clears all fields and records why.
 */
#include "FormBody.h"

namespace ratemark::server {

namespace {
// The client sends at most fifteen; the cap keeps the duplicate check cheap.
constexpr std::size_t kMaxFields = 64;

std::string excerpt(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 32)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}
}  // namespace

// For example "a=1&b=&c=x=y" gives a="1", b="" and c="x=y". A trailing '&' leaves an empty piece
// with no '=', so the whole body is refused.
FormBody FormBody::parse(std::string_view body) {
    FormBody form;
    auto fail = [&form](std::string why) {
        form.fields_.clear();
        form.error_ = std::move(why);
        return form;
    };
    if (body.empty()) return fail("empty body");
    std::size_t pos = 0;
    while (true) {
        std::size_t amp = body.find('&', pos);
        std::string_view piece =
            body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            return fail("field without \"=\": \"" + excerpt(piece) + "\"");
        std::string_view name = piece.substr(0, eq);
        if (name.empty()) return fail("field with an empty name");
        // The check runs before each append, so 64 fields pass and a 65th is refused.
        if (form.fields_.size() == kMaxFields)
            return fail("more than " + std::to_string(kMaxFields) + " fields");
        // Each field is compared with every earlier one. The cap bounds that work at 64 fields.
        if (form.get(name)) return fail("field given twice: \"" + excerpt(name) + "\"");
        form.fields_.emplace_back(std::string(name), std::string(piece.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return form;
}

std::optional<std::string_view> FormBody::get(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (n == name) return std::string_view(v);
    return std::nullopt;
}

}  // namespace ratemark::server
