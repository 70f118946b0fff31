/*
 * Supplies host facts for the system: tools run through CommandRunner, addresses come from
 * getifaddrs, and every file path goes through below(), which puts it under root(). A subclass
 * that overrides root() or run() therefore redirects every read made through these methods. One
 * shared instance lives in a function-local static guarded by a mutex; current() creates the
 * system's instance on first use, and install() replaces it while callers keep the pointer they
 * already hold.
 */
#include "host/HostSources.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/CommandRunner.h"
#include "host/TextUtil.h"

namespace ratemark {
namespace {

// Function-local statics give one mutex and one slot per process, both created on first use.
std::mutex& installMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const HostSources>& installed() {
    static std::shared_ptr<const HostSources> s;
    return s;
}

// Renders an IPv4 or IPv6 socket address as text; a null pointer, any other family such as a
// link-layer entry, and a failed conversion all give "".
std::string numeric(const sockaddr* sa) {
    if (!sa) return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
    } else if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return text;
    }
    return "";
}

}  // namespace

std::optional<std::string> HostSources::run(const std::vector<std::string>& argv) const {
    CommandResult r = CommandRunner::run(argv);
    // A tool that failed to start and a tool that printed nothing both come back as nothing, so
    // callers cannot tell the two apart.
    if (!r.started || r.output.empty()) return std::nullopt;
    return r.output;
}

std::vector<InterfaceAddress> HostSources::interfaceAddresses() const {
    std::vector<InterfaceAddress> list;
    ifaddrs* head = nullptr;
    // When getifaddrs fails the list is empty and there is nothing to free.
    if (::getifaddrs(&head) != 0) return list;
    for (ifaddrs* it = head; it; it = it->ifa_next) {
        // Entries without an address are skipped; one interface can give several entries, one per
        // address it has.
        if (!it->ifa_name || !it->ifa_addr) continue;
        InterfaceAddress entry;
        entry.name = it->ifa_name;
        entry.family = it->ifa_addr->sa_family;
        entry.up = (it->ifa_flags & IFF_UP) != 0;
        entry.address = numeric(it->ifa_addr);
        entry.netmask = numeric(it->ifa_netmask);
        list.push_back(std::move(entry));
    }
    ::freeifaddrs(head);
    return list;
}

std::string HostSources::below(const std::string& path) const {
    std::string base = root();
    // With root "/" or "" the path is used as it is; a root of "/tmp/fx/" and the path
    // "/proc/stat" give "/tmp/fx/proc/stat" once the trailing slash is dropped.
    if (base.empty() || base == "/") return path;
    if (base.back() == '/') base.pop_back();
    return base + path;
}

std::optional<std::string> HostSources::readFile(const std::string& path) const {
    std::ifstream in(below(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // A read error during the copy makes the file count as unreadable instead of returning part of
    // its text.
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::string HostSources::readTrimmed(const std::string& path) const {
    auto text = readFile(path);
    return text ? text::trim(*text) : std::string();
}

std::vector<std::string> HostSources::listDirectory(const std::string& path) const {
    std::vector<std::string> names;
    std::error_code ec;
    // An error while opening or advancing the iterator ends the walk, so a missing folder gives an
    // empty list.
    for (std::filesystem::directory_iterator it(below(path), ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Sorting makes the order of the result independent of the order the file system returns.
    std::sort(names.begin(), names.end());
    return names;
}

bool HostSources::exists(const std::string& path) const {
    std::error_code ec;
    return std::filesystem::exists(below(path), ec);
}

std::shared_ptr<const HostSources> HostSources::current() {
    std::lock_guard lock(installMutex());
    // Creates the system's sources the first time they are asked for, and again after
    // install(nullptr).
    if (!installed()) installed() = std::make_shared<HostSources>();
    return installed();
}

void HostSources::install(std::shared_ptr<const HostSources> sources) {
    std::lock_guard lock(installMutex());
    installed() = std::move(sources);
}

}  // namespace ratemark
