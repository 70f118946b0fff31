#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ratemark {

// One entry of the interface address list (getifaddrs).
struct InterfaceAddress {
    std::string name;     // interface name, e.g. "eth0"
    int family = 0;       // AF_INET, AF_INET6 or AF_PACKET (link layer)
    bool up = false;      // IFF_UP set on the interface
    std::string address;  // numeric address; "" for link-layer entries
    std::string netmask;  // numeric mask; "" when none
};

// Where the host facts come from: a file-system root, the tools and the address
// list. The system's own is the default; tests install one that points at a
// fixture tree and answers tool calls from fixture texts.
class HostSources {
  public:
    virtual ~HostSources() = default;

    // Folder that stands for "/" when files such as /proc/stat are read.
    virtual std::string root() const { return "/"; }
    // Standard output of the tool, or nothing when it could not run or printed
    // nothing. Never through a shell.
    virtual std::optional<std::string> run(const std::vector<std::string>& argv) const;
    virtual std::vector<InterfaceAddress> interfaceAddresses() const;

    // Contents of `path` (absolute, taken below root()), or nothing when unreadable.
    std::optional<std::string> readFile(const std::string& path) const;
    // The file's text trimmed of surrounding whitespace, "" when unreadable.
    std::string readTrimmed(const std::string& path) const;
    // Names in the folder `path` below root(), sorted; empty when it is missing.
    std::vector<std::string> listDirectory(const std::string& path) const;
    bool exists(const std::string& path) const;

    // The sources in use; the system's when none was installed.
    static std::shared_ptr<const HostSources> current();
    // Replaces the sources in use; nullptr restores the system's.
    static void install(std::shared_ptr<const HostSources> sources);

  protected:
    std::string below(const std::string& path) const;
};

}  // namespace ratemark
