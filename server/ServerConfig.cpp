/*
 * Turns the process arguments into a ServerConfig, stopping at the first bad argument with an
 * error text or at the first help flag. Options take a value either as the next argument or inline
 * after "=" (for example "--api-port=8001"). Numeric values go through one strict unsigned parser
 * with a per-option upper bound. Names and defaults listed by usageText mirror what the parser
 * accepts.
 */
#include "ServerConfig.h"

#include <charconv>
#include <limits>

namespace ratemark::server {

// An empty list means port 8080. Repeated --stream-port options replace this default entirely
// rather than adding to it.
std::vector<std::uint16_t> ServerConfig::effectiveStreamPorts() const {
    if (streamPorts.empty()) return {8080};
    return streamPorts;
}

namespace {

// This accepts only plain decimal digits covering the whole text, with a value no greater than
// max. A leading sign is refused outright, and overflow of uint64 fails through from_chars' error
// code. For example, "65536" with max 65535 is refused and "08" parses as 8.
template <class T>
bool parseUnsigned(const std::string& text, T max, T& out) {
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() ||
        value > static_cast<std::uint64_t>(max))
        return false;
    out = static_cast<T>(value);
    return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine out;
    ServerConfig& c = out.config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments starting with "--" are split at their first "=". For example,
        // "--bind=::1" gives flag "--bind" and value "::1", while "-h=x" stays whole and becomes
        // unknown.
        if (auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag.resize(eq);
        }
        // Without an inline value this consumes the next argument by advancing the loop's i, so
        // the loop skips it. At the end of the list it reports that a value is missing.
        auto value = [&](std::string& dest) -> bool {
            if (inlineValue) {
                dest = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                out.error = flag + " needs a value";
                return false;
            }
            dest = args[++i];
            return true;
        };
        // max and dest must have the same type for parseUnsigned's template. That is why each call
        // site passes a typed literal such as std::uint16_t{65535}.
        auto number = [&](auto max, auto& dest) -> bool {
            std::string text;
            if (!value(text)) return false;
            if (!parseUnsigned(text, max, dest)) {
                out.error = flag + ": not a valid number: " + text;
                return false;
            }
            return true;
        };
        auto millis = [&](std::chrono::milliseconds& dest) -> bool {
            std::uint32_t ms = 0;
            // Timeouts and delays are capped at 86,400,000 ms, which is one day.
            if (!number(std::uint32_t{86'400'000}, ms)) return false;
            dest = std::chrono::milliseconds(ms);
            return true;
        };
        auto flagOnly = [&]() -> bool {
            if (inlineValue) {
                out.error = flag + " takes no value";
                return false;
            }
            return true;
        };

        bool ok = true;
        // Help returns immediately, so arguments after it, even invalid ones, are never examined.
        if (flag == "--help" || flag == "-h") {
            out.help = true;
            return out;
        } else if (flag == "--stream-port") {
            std::uint16_t port = 0;
            ok = number(std::uint16_t{65535}, port);
            if (ok) c.streamPorts.push_back(port);
        } else if (flag == "--api-port") {
            ok = number(std::uint16_t{65535}, c.apiPort);
        } else if (flag == "--bind") {
            ok = value(c.bindAddress);
        } else if (flag == "--catalogue") {
            ok = value(c.cataloguePath);
        } else if (flag == "--results-db") {
            ok = value(c.resultsDbPath);
        } else if (flag == "--threads") {
            // Accepts 0 to 64 and then raises 0 to 1, so at least one event-loop thread always
            // runs.
            ok = number(64, c.ioThreads);
            if (ok && c.ioThreads < 1) c.ioThreads = 1;
        } else if (flag == "--max-connections") {
            ok = number(std::size_t{1'000'000}, c.maxConnections);
        } else if (flag == "--first-line-timeout-ms") {
            ok = millis(c.firstLineTimeout);
        } else if (flag == "--idle-timeout-ms") {
            ok = millis(c.idleTimeout);
        } else if (flag == "--close-after-bytes") {
            std::uint64_t n = 0;
            ok = number(std::numeric_limits<std::uint64_t>::max(), n);
            // An unset optional means no limit. Any given number, even 0, enables the early close.
            if (ok) c.closeAfterBytes = n;
        } else if (flag == "--silent") {
            ok = flagOnly();
            // Bare flags reject an inline value. A failure returns below, so silent is only set
            // when ok.
            c.silent = ok;
        } else if (flag == "--probe-answer") {
            ok = value(c.probeAnswer);
            // The answer must be one to sixty characters with no CR or LF, because a newline is
            // appended to it when it is sent as one line.
            if (ok && (c.probeAnswer.empty() || c.probeAnswer.size() > 60 ||
                       c.probeAnswer.find_first_of("\r\n") != std::string::npos)) {
                out.error = "--probe-answer: one to sixty characters on one line";
                ok = false;
            }
        } else if (flag == "--probe-delay-ms") {
            ok = millis(c.probeDelay);
        } else if (flag == "--quiet") {
            ok = flagOnly();
            c.log = !ok;
        } else {
            out.error = "unknown argument: " + args[i];
            ok = false;
        }
        if (!ok) {
            // This is the fallback when a failing helper set no text. Every current branch sets
            // one, so it only guards future branches.
            if (out.error.empty()) out.error = "bad value for " + flag;
            return out;
        }
    }
    return out;
}

std::string usageText() {
    return "Usage: ratemark-server [options]\n"
           "Reference measurement server: stream test ports and the service HTTP API.\n"
           "\n"
           "  --stream-port N         stream test port (repeatable; default 8080; 0 = ephemeral)\n"
           "  --api-port N            HTTP API port (default 8000; 0 = ephemeral)\n"
           "  --bind ADDR             numeric address to listen on (default ::, all IPv4 and "
           "IPv6)\n"
           "  --catalogue FILE        server catalogue for init answers (JSON)\n"
           "  --results-db FILE       SQLite file for submissions (default ratemark-results.db)\n"
           "  --threads N             stream event-loop threads (default 4)\n"
           "  --max-connections N     concurrent stream connections (default 512)\n"
           "  --first-line-timeout-ms N  time allowed for the request line (default 5000)\n"
           "  --idle-timeout-ms N     close connections without progress (default 30000)\n"
           "  --quiet                 no per-connection and per-request log lines\n"
           "\n"
           "Test behaviours (off by default):\n"
           "  --close-after-bytes N   end each download after N bytes\n"
           "  --silent                accept connections and never answer\n"
           "  --probe-answer TEXT     answer the probe with TEXT instead of a line beginning with "
           "A\n"
           "  --probe-delay-ms N      delay the probe answer by N ms\n"
           "\n"
           "Prints \"ready stream PORT... api PORT\" on stdout once listening;\n"
           "stops cleanly on SIGINT or SIGTERM.\n";
}

}  // namespace ratemark::server
