#pragma once

#include <string>
#include <string_view>

namespace ratemark {

class CustomItem;
class MiscItem;
class ProgramGlobalVars;

// The documents sent with a result: the environment report ("misc"), the task
// configuration ("custom") and the list of servers the run used. The texts go
// unencoded into a form body, so text values pass through optimizeJSONString.
//
// The overloads without arguments read the shared state; the others take their
// inputs explicitly.
class ReportDocuments {
public:
    // The text with every '+', '\', '/' and '&' removed; nothing else changes.
    static std::string optimizeJSONString(std::string_view text);

    // "[id,id,…]" of the distinct servers (by identity) that streams
    // 0..taskMaxServers-1 connect to; "[]" when there are none.
    static std::string serversListToJsonArray();
    static std::string serversListToJsonArray(const ProgramGlobalVars& vars);

    // Compact "misc" document of appMisc; "" when it cannot be serialized
    // (a non-finite number). "1b" and "3b" only in dual-interface mode.
    static std::string miscToJsonString();
    static std::string miscToJsonString(const MiscItem& misc, bool taskDual);

    // Compact "custom" document of appCustom; "" when it cannot be serialized.
    static std::string customToJsonString();
    static std::string customToJsonString(const CustomItem& custom);
};

}  // namespace ratemark
