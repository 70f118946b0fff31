/*
 * Writes UTC-stamped lines with millisecond precision to stderr, unless disabled at construction.
 * Each line is built completely first and then written with one fwrite under a process-wide mutex.
 */
#include "ServerLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace ratemark::server {

namespace {
// This is shared by every ServerLog instance, so lines from separate loggers also never
// interleave.
std::mutex gLogMutex;
}

void ServerLog::line(std::string_view text) const {
    if (!enabled_) return;
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // This is the millisecond part of the current second; for example, 12.345 s after a whole
    // second gives 345.
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(millis));
    std::string out;
    out.reserve(text.size() + 48);
    out += stamp;
    out += ' ';
    out += text;
    out += '\n';
    // The lock covers only the write, not the formatting, so contention stays short.
    std::lock_guard lock(gLogMutex);
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace ratemark::server
