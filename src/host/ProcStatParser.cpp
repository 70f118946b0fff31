/*
 * Turns each per-processor "cpuN" line of /proc/stat into a CpuTicks, filling up to eight counters
 * in kernel column order. A line with any counter that is not a plain number is dropped whole.
 */
#include "host/ProcStatParser.h"

#include <charconv>
#include <optional>

#include "host/TextUtil.h"

namespace ratemark {
namespace {

// All of `s` must be the number: from_chars stops at the first non-digit, so "12x" and "" fail
// instead of giving 12 or 0, and an overflowing value fails too.
template <typename T>
std::optional<T> plainNumber(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::vector<CpuTicks> ProcStatParser::parse(std::string_view textIn) {
    std::vector<CpuTicks> cpus;
    for (const auto& line : text::lines(textIn)) {
        auto w = text::words(line);
        // Kernels before 2.6 print only user, nice, system and idle.
        if (w.size() < 5 || !text::startsWith(w[0], "cpu")) continue;
        // For the summary line "cpu" the rest is empty and fails, so that line is skipped; "cpu3"
        // gives 3.
        auto cpu = plainNumber<std::uint32_t>(std::string_view(w[0]).substr(3));
        if (!cpu) continue;
        CpuTicks t;
        t.cpu = *cpu;
        std::uint64_t* fields[] = {&t.user,   &t.nice, &t.system,  &t.idle,
                                   &t.iowait, &t.irq,  &t.softirq, &t.steal};
        bool ok = true;
        // `i + 1 < w.size()` stops at the last word: with only four counters, iowait to steal stay
        // 0, and columns after steal are not read.
        for (std::size_t i = 0; i < std::size(fields) && i + 1 < w.size(); ++i) {
            auto v = plainNumber<std::uint64_t>(w[i + 1]);
            if (!v) {
                ok = false;
                break;
            }
            *fields[i] = *v;
        }
        if (ok) cpus.push_back(t);
    }
    return cpus;
}

}  // namespace ratemark
