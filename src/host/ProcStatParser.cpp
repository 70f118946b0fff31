#include "host/ProcStatParser.h"

#include <cctype>

#include "host/TextUtil.h"

namespace ratemark {

std::vector<CpuTicks> ProcStatParser::parse(std::string_view textIn) {
    std::vector<CpuTicks> cpus;
    for (const auto& line : text::lines(textIn)) {
        auto w = text::words(line);
        if (w.size() < 5 || w[0].size() <= 3 || !text::startsWith(w[0], "cpu") ||
            !std::isdigit(static_cast<unsigned char>(w[0][3])))
            continue;
        CpuTicks t;
        t.user = static_cast<std::uint64_t>(text::leadingInt(w[1]));
        t.nice = static_cast<std::uint64_t>(text::leadingInt(w[2]));
        t.system = static_cast<std::uint64_t>(text::leadingInt(w[3]));
        t.idle = static_cast<std::uint64_t>(text::leadingInt(w[4]));
        cpus.push_back(t);
    }
    return cpus;
}

}  // namespace ratemark
