/*
 * Finds one labelled value in line-based text: each line is split at its first separator, and the
 * trimmed label is compared with the one asked for.
 */
#include "host/LabelledLines.h"

#include "host/TextUtil.h"

namespace ratemark {

std::optional<std::string> LabelledLines::value(std::string_view textIn, std::string_view label,
                                                char separator) {
    for (const auto& line : text::lines(textIn)) {
        auto pos = line.find(separator);
        if (pos == std::string::npos) continue;
        if (text::trim(std::string_view(line).substr(0, pos)) != label) continue;
        std::string v = text::trim(std::string_view(line).substr(pos + 1));
        // Quotes are removed only when the same quote opens and closes the value, so "a b" in
        // double quotes gives a b, and a single unmatched quote stays.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return std::nullopt;
}

}  // namespace ratemark
