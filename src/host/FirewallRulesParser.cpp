/*
 * Condenses firewall listings into report lines. For nft output the text is scanned line by line,
 * and at most one chain head waits in `chain` until its "type" line, any other statement, the next
 * chain or the end of the text decides how it is listed. For ufw output the lines are trimmed, and
 * they are kept only when the first non-empty one reports an active firewall.
 */
#include "host/FirewallRulesParser.h"

#include "host/TextUtil.h"

namespace ratemark {

std::vector<std::string> FirewallRulesParser::summariseNftRuleset(std::string_view textIn) {
    std::vector<std::string> out;
    std::string chain;  // "chain NAME" while inside a chain's head
    for (const auto& raw : text::lines(textIn)) {
        std::string line = text::trim(raw);
        if (text::startsWith(line, "table ")) {
            chain.clear();
            // Drops a trailing brace, so "table inet filter {" becomes "table inet filter".
            if (line.size() > 1 && line.back() == '{')
                line = text::trim(line.substr(0, line.size() - 1));
            out.push_back(line);
        } else if (text::startsWith(line, "chain ")) {
            // A chain head still waiting when the next chain starts had no body lines, so it is
            // listed by name only.
            if (!chain.empty()) out.push_back(chain);
            chain = line.back() == '{' ? text::trim(line.substr(0, line.size() - 1)) : line;
        } else if (!chain.empty() && text::startsWith(line, "type ")) {
            out.push_back(chain + ": " + line);
            chain.clear();
        } else if (!chain.empty() && !line.empty()) {
            // A chain without a base-chain head (a regular chain) is listed by name only.
            out.push_back(chain);
            chain.clear();
        }
    }
    // A chain head still waiting at the end of the text is listed by name only.
    if (!chain.empty()) out.push_back(chain);
    return out;
}

std::vector<std::string> FirewallRulesParser::summariseUfwStatus(std::string_view textIn) {
    std::vector<std::string> out;
    for (const auto& raw : text::lines(textIn)) {
        std::string line = text::trim(raw);
        if (!line.empty()) out.push_back(line);
    }
    // Empty text and an inactive status both give an empty list.
    if (out.empty() || !text::startsWith(out.front(), "Status: active")) return {};
    return out;
}

}  // namespace ratemark
