/*
 * Reads neighbour-table lines into IPv4 entries, writes them as the report's CRLF-terminated table
 * with gateway rows marked, finds the hardware address for an IP, and counts the dynamic rows of a
 * finished table. formatTable and lladdrOf both skip INCOMPLETE and FAILED entries, and
 * countDynamic is given the text that formatTable produced.
 */
#include "host/NeighbourTableParser.h"

#include <arpa/inet.h>

#include "host/TextUtil.h"

namespace ratemark {
namespace {

// A word counts as the state only when it is one of these neighbour-state words.
bool isStateWord(const std::string& w) {
    static const char* const states[] = {"PERMANENT",  "NOARP", "REACHABLE", "STALE", "NONE",
                                         "INCOMPLETE", "DELAY", "PROBE",     "FAILED"};
    for (const char* s : states)
        if (w == s) return true;
    return false;
}

bool isIPv4(const std::string& address) {
    in_addr a{};
    // inet_pton returns 1 only for a valid dotted IPv4 address, so IPv6 lines and other lines fail
    // this test.
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1;
}

}  // namespace

std::vector<NeighbourEntry> NeighbourTableParser::parse(std::string_view textIn) {
    std::vector<NeighbourEntry> out;
    for (const auto& line : text::lines(textIn)) {
        auto w = text::words(line);
        // The table is the IPv4 one; IPv6 neighbours would inflate the dynamic count.
        if (w.empty() || !isIPv4(w[0])) continue;
        NeighbourEntry e;
        e.address = w[0];
        for (std::size_t i = 1; i < w.size(); ++i) {
            // The keywords lladdr and dev take the next word as their value; every other word is
            // ignored unless it is a state word.
            if (w[i] == "lladdr" && i + 1 < w.size())
                e.lladdr = w[++i];
            else if (w[i] == "dev" && i + 1 < w.size())
                e.dev = w[++i];
            else if (isStateWord(w[i]))
                e.state = w[i];
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::string NeighbourTableParser::formatTable(const std::vector<NeighbourEntry>& entries,
                                              const std::string& gatewayMac,
                                              const std::string& gatewayIp) {
    std::string table;
    for (const auto& e : entries) {
        // Unresolved entries have no usable hardware address, and broadcast entries are not hosts.
        if (e.state == "INCOMPLETE" || e.state == "FAILED") continue;
        if (e.lladdr == "ff:ff:ff:ff:ff:ff") continue;
        // Every state except PERMANENT, including STALE, NOARP and an empty state, is shown as
        // DYNAMIC.
        const std::string state = e.state == "PERMANENT" ? "STATIC" : "DYNAMIC";
        const std::string ip = text::toUpper(e.address);
        const std::string mac = text::toUpper(e.lladdr);
        if (!gatewayMac.empty() && gatewayMac == e.lladdr) {
            if (!gatewayIp.empty() && gatewayIp == e.address)
                table += "IP: " + ip + " TYPE: GATEWAY_" + state + " MAC: " + mac + "\r\n";
            else
                table += "IP: " + ip + " TYPE: GATEWAY MAC: " + mac + "\r\n";
        } else {
            table += "IP: " + ip + " TYPE: " + state + " MAC: " + mac + "\r\n";
        }
    }
    return table;
}

std::string NeighbourTableParser::lladdrOf(const std::vector<NeighbourEntry>& entries,
                                           const std::string& address) {
    // An empty address gives "" at once.
    if (address.empty()) return "";
    for (const auto& e : entries)
        if (e.address == address && e.state != "INCOMPLETE" && e.state != "FAILED") return e.lladdr;
    return "";
}

int NeighbourTableParser::countDynamic(std::string_view table) {
    const std::string upper = text::toUpper(std::string(table));
    int count = 0;
    // Searching for "DYNA" without regard to case matches both DYNAMIC and GATEWAY_DYNAMIC rows;
    // each search resumes 4 characters after the last match, so matches never overlap.
    for (std::size_t pos = upper.find("DYNA"); pos != std::string::npos;
         pos = upper.find("DYNA", pos + 4))
        ++count;
    return count;
}

}  // namespace ratemark
