#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ratemark {

// Turns firewall listings into short state lines for the report.
class FirewallRulesParser {
  public:
    FirewallRulesParser() = delete;

    // `nft list ruleset`: one line per table ("table inet filter") and per chain
    // ("chain input: type filter hook input priority filter; policy drop;"); rules
    // themselves are left out.
    static std::vector<std::string> summariseNftRuleset(std::string_view text);
    // `ufw status verbose`: its non-empty lines, trimmed; empty when ufw is inactive.
    static std::vector<std::string> summariseUfwStatus(std::string_view text);
};

}  // namespace ratemark
