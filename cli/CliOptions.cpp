/*
 * Parses the ratemark-cli arguments into CliOptions in one pass, then checks the flags against
 * each other. Each argument starting with "--" is split at "=". It is then classified as a switch
 * or a value flag, checked for repetition, and validated and stored. The first problem found ends
 * the parse with a message and the options filled so far. The rules between flags run only when
 * --help was not given.
 */
#include "CliOptions.h"

#include <charconv>
#include <cstdint>
#include <set>

#include "host/DeviceInfoHelper.h"
#include "host/TextUtil.h"

namespace ratemark {
namespace {

// Accepts only a whole decimal integer that fits in 64 bits, so "", "12x", " 12" and out-of-range
// text fail. from_chars also takes a leading minus sign, so callers check the range themselves.
bool parseInteger(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// Why `host` cannot be a custom server, "" when it can. Refused here rather
// than after start-up, where it would only read as "no server available".
std::string customHostProblem(const std::string& host) {
    if (host.empty()) return "--custom-host needs a host name or address";
    // Any result other than -2 from getIPAddressVersion lets the host through at once. Only the -2
    // case goes on to the length, leading-dash and host-name checks.
    if (DeviceInfoHelper::getIPAddressVersion(host) != -2) return "";
    if (host.size() > 253) return "--custom-host is longer than a host name may be (253 characters)";
    if (host.front() == '-') return "--custom-host \"" + host + "\" starts with \"-\"";
    if (!text::isHostName(host))
        return "--custom-host \"" + host +
               "\" is neither a numeric IPv4/IPv6 address nor a host name (dot-separated labels of letters, "
               "digits, '-' and '_', up to 63 characters each)";
    return "";
}

// Flags that take a value, either after "=" or as the next argument; the flags in kSwitches take
// none, and a flag in neither set is an unknown argument.
const std::set<std::string> kValueFlags = {
    "--api-url", "--server", "--custom-host", "--custom-port", "--lang", "--app-log", "--cert-log"};
const std::set<std::string> kSwitches = {"--skip-environment-check", "--json", "--environment",
                                         "--help", "-h"};

}  // namespace

CliOptions::Parsed CliOptions::parse(const std::vector<std::string>& args) {
    Parsed result;
    CliOptions& o = result.options;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        // Only "--" arguments are split, so "-h=x" stays whole and is reported as unknown.
        // "--lang=en" becomes flag "--lang" with value "en", and "--lang=" gives an empty value
        // rather than a missing one.
        if (auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        if (kSwitches.count(flag)) {
            if (value) return {o, flag + " takes no value"};
        } else if (kValueFlags.count(flag)) {
            if (!value) {
                // The next argument is taken whatever it looks like, so in "--lang --json" the
                // text "--json" becomes the language and then fails the language check.
                if (i + 1 >= args.size()) return {o, flag + " needs a value"};
                value = args[++i];
            }
        } else {
            return {o, "unknown argument: " + flag};
        }
        // Repetition is judged on the flag name after splitting, so "--lang=en --lang pl" is
        // refused as well; only --help and -h may repeat.
        if (!seen.insert(flag).second && flag != "--help" && flag != "-h")
            return {o, flag + " given twice"};

        if (flag == "--help" || flag == "-h") {
            o.help = true;
        } else if (flag == "--json") {
            o.json = true;
        } else if (flag == "--environment") {
            o.environment = true;
        } else if (flag == "--skip-environment-check") {
            o.skipEnvironmentCheck = true;
        } else if (flag == "--api-url") {
            // Only the scheme prefix is checked; the rest of the address is kept as given.
            if (value->rfind("http://", 0) != 0 && value->rfind("https://", 0) != 0)
                return {o, "--api-url must start with http:// or https://"};
            o.apiUrl = *value;
        } else if (flag == "--server") {
            std::int64_t id = 0;
            // Catalogue ids are 64-bit; -1 already means "automatic".
            if (!parseInteger(*value, id) || id < 0)
                return {o, "--server needs a server id 0.." + std::to_string(INT64_MAX) + ", not \"" +
                               *value + "\""};
            o.serverId = id;
        } else if (flag == "--custom-host") {
            if (auto problem = customHostProblem(*value); !problem.empty()) return {o, problem};
            o.customHost = *value;
        } else if (flag == "--custom-port") {
            std::int64_t port = 0;
            if (!parseInteger(*value, port) || port < 1 || port > 65535)
                return {o, "--custom-port needs a port number 1..65535, not \"" + *value + "\""};
            // The 1..65535 check above makes this narrowing exact.
            o.customPort = static_cast<int>(port);
        } else if (flag == "--lang") {
            // The comparison is case-sensitive, so "PL" or "En" is refused.
            if (*value != "pl" && *value != "en") return {o, "--lang must be pl or en"};
            o.lang = *value;
        } else if (flag == "--app-log") {
            if (value->empty()) return {o, "--app-log needs a file name"};
            o.appLog = *value;
        } else if (flag == "--cert-log") {
            if (value->empty()) return {o, "--cert-log needs a file name"};
            o.certLog = *value;
        }
    }
    // With --help the rules below are skipped, so "--help --skip-environment-check" parses without
    // error.
    if (o.help) return result;
    // Host and port must come both or neither: an empty host has to match an absent port, so
    // either one alone is refused.
    if (o.customHost.empty() != !o.customPort)
        return {o, "--custom-host and --custom-port go together"};
    if (o.skipEnvironmentCheck && !o.customServer())
        return {o, "--skip-environment-check applies only with --custom-host and --custom-port"};
    // serverId is tested for presence, not value, so even --server 0 conflicts with a custom
    // server.
    if (o.serverId && o.customServer()) return {o, "--server and --custom-host exclude each other"};
    return result;
}

// The exit-status lines at the end mirror the values of CliExitStatus.
std::string CliOptions::usage() {
    return "usage: ratemark-cli [options]\n"
           "  --api-url URL             service base address (also RATEMARK_API_URL)\n"
           "  --server ID               measure against this catalogue server (default: "
           "automatic)\n"
           "  --custom-host HOST        measure against a server of your own ...\n"
           "  --custom-port PORT        ... on this stream port\n"
           "  --skip-environment-check  with a custom server: do not examine the environment\n"
           "  --lang pl|en              language of the texts\n"
           "  --json                    print the result as one JSON object on stdout\n"
           "  --app-log FILE            write the application log to FILE\n"
           "  --cert-log FILE           write the certification log to FILE\n"
           "  --environment             only check the measurement environment and print the "
           "verdict\n"
           "  --help                    this text\n"
           "exit status: 0 finished, 1 measurement failed or cancelled, 2 usage,\n"
           "             3 no answer from the service or no reachable server\n";
}

}  // namespace ratemark
