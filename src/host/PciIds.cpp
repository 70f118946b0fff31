#include "host/PciIds.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "host/HostSources.h"
#include "host/TextUtil.h"
#include "platform/BundleInfo.h"

namespace ratemark {

namespace {

// The name after "<id>  " when `line` (without its leading tabs) starts with `id`.
std::optional<std::string> nameAfterId(std::string_view line, const std::string& id) {
    if (line.size() <= id.size() || line.substr(0, id.size()) != id) return std::nullopt;
    char next = line[id.size()];
    if (next != ' ' && next != '\t') return std::nullopt;
    return text::trim(line.substr(id.size()));
}

}  // namespace

std::string PciIds::lookup(std::string_view database, std::string vendorId, std::string deviceId) {
    if (vendorId.empty() || database.empty()) return "";
    vendorId = text::toLower(text::trim(text::removeAll(vendorId, "0x")));
    deviceId = text::toLower(text::trim(text::removeAll(deviceId, "0x")));
    if (vendorId.empty()) return "";

    // Matched by position, not by substring: an ID also occurs in other vendors'
    // subsystem lines ("\t\t8086 002a …") long before its own vendor line.
    std::string vendorName;
    std::string deviceName;
    bool inVendor = false;
    for (const auto& line : text::lines(database)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            if (inVendor) break;  // the vendor's block has ended
            // Device classes ("C 02  Network controller") close the vendor list.
            if (line.size() > 1 && line[0] == 'C' && line[1] == ' ') break;
            if (auto name = nameAfterId(text::toLower(line), vendorId)) {
                vendorName = text::trim(std::string_view(line).substr(vendorId.size()));
                inVendor = true;
                if (deviceId.empty()) break;
            }
            continue;
        }
        if (!inVendor || line.size() < 2 || line[1] == '\t') continue;  // subsystem lines
        std::string_view entry = std::string_view(line).substr(1);
        if (nameAfterId(text::toLower(std::string(entry)), deviceId)) {
            deviceName = text::trim(entry.substr(deviceId.size()));
            break;
        }
    }
    if (vendorName.empty()) return "";
    std::string result = deviceName.empty() ? vendorName : vendorName + " " + deviceName;
    result = text::removeAll(result, "\t");
    return text::removeAll(result, "  ");
}

std::string PciIds::loadDatabase() {
    // The distribution's copy is kept current by the package manager; the copy the
    // application may ship is the fall-back.
    auto sources = HostSources::current();
    for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        if (auto t = sources->readFile(path); t && !t->empty()) return *t;
    }
    for (const char* name : {"/pci.ids", "/data/pci.ids"}) {
        std::ifstream in(bundle::resourceDirectory() + name, std::ios::binary);
        if (!in) continue;
        std::ostringstream s;
        s << in.rdbuf();
        if (!s.str().empty()) return s.str();
    }
    return "";
}

}  // namespace ratemark
