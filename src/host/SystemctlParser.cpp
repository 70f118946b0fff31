#include "host/SystemctlParser.h"

#include "host/TextUtil.h"

namespace ratemark {

std::vector<std::string> SystemctlParser::unitNames(std::string_view textIn) {
    std::vector<std::string> out;
    for (const auto& line : text::lines(textIn)) {
        auto w = text::words(line);
        // A failed unit may be marked with a leading bullet.
        std::size_t i = (!w.empty() && (w[0] == "●" || w[0] == "*")) ? 1 : 0;
        if (i < w.size()) out.push_back(w[i]);
    }
    return out;
}

}  // namespace ratemark
