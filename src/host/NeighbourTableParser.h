#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ratemark {

// One line of `ip -4 neigh show` output.
struct NeighbourEntry {
    std::string address;  // IPv4 address as printed
    std::string lladdr;   // hardware address, lower case as printed; "" when none
    std::string dev;      // interface when the line names one ("" with `dev IF` filtering)
    std::string state;    // last NUD state word, e.g. "REACHABLE", "PERMANENT"
};

// Parses `ip -4 neigh show [dev IF]` and renders the neighbour-table text lines.
class NeighbourTableParser {
  public:
    NeighbourTableParser() = delete;

    // Lines that do not begin with an IPv4 address are left out.
    static std::vector<NeighbourEntry> parse(std::string_view text);

    // "IP: A TYPE: STATE MAC: M\r\n" lines (gateway forms for the gateway's entry):
    // INCOMPLETE and FAILED entries and the broadcast hardware address are skipped,
    // PERMANENT is STATIC, any other state DYNAMIC.
    static std::string formatTable(const std::vector<NeighbourEntry>& entries,
                                   const std::string& gatewayMac, const std::string& gatewayIp);

    // Hardware address of `address` in the table, "" when it has none.
    static std::string lladdrOf(const std::vector<NeighbourEntry>& entries,
                                const std::string& address);

    // Case-insensitive count of "DYNA" in the table text.
    static int countDynamic(std::string_view table);
};

}  // namespace ratemark
