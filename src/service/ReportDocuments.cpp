/*
 * Builds the three texts sent with a result: the list of server ids the run used, the "misc"
 * environment report and the "custom" task configuration. Both documents are assembled through
 * DocumentBuilder, which keeps members in call order and passes every text value through
 * optimizeJSONString. A non-finite number makes the whole document come out as "". The overloads
 * without arguments read ProgramGlobalVars' shared instance; when appMisc or appCustom is null
 * they serialize a default-constructed record instead of failing. Any std::exception raised while
 * a document is built or dumped also yields "".
 */
#include "service/ReportDocuments.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/ApiServerItem.h"
#include "records/CustomItem.h"
#include "records/MiscItem.h"
#include "records/NetworkInterfaceItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

using Json = nlohmann::ordered_json;

// Streams are spread over the first n servers of a pool drawn from
// serversToTest, so once i passes its size no new real server can appear;
// only fresh empty records would. The floor keeps every realistic
// taskMaxServers exact while a huge value from the service cannot make the
// list (and the submitted form) grow without bound.
constexpr std::size_t kMinListedStreams = 256;

// Serializes compactly; invalid UTF-8 (a process name in another encoding)
// becomes U+FFFD instead of losing the whole document.
std::string dumpCompact(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Adds members in the document's order and notes a value that JSON cannot hold.
class DocumentBuilder {
public:
    // Every setter assigns through operator[], so a key set twice keeps its first position and
    // only the value changes. The documents below rely on each key being used once.
    void integer(const char* key, std::int64_t value) { doc_[key] = value; }
    void number(const char* key, double value) {
        // The serializer would write null for NaN or infinity; the service
        // expects a number, so the document as a whole is refused instead.
        if (!std::isfinite(value)) valid_ = false;
        doc_[key] = value;
    }
    void boolean(const char* key, bool value) { doc_[key] = value; }
    void text(const char* key, const std::string& value) {
        // Every text member is filtered here, so no caller has to remember to strip the four
        // characters itself.
        doc_[key] = ReportDocuments::optimizeJSONString(value);
    }
    void texts(const char* key, const std::vector<std::string>& values) {
        // Each element is filtered separately; an empty vector still yields an empty array, not a
        // missing member.
        Json array = Json::array();
        for (const auto& v : values) array.push_back(ReportDocuments::optimizeJSONString(v));
        doc_[key] = std::move(array);
    }
    // Stores the value untouched. Callers must have filtered any text inside it already, as
    // interfaceTexts does.
    void raw(const char* key, Json value) { doc_[key] = std::move(value); }

    // Members added after a non-finite number are still stored, but they are never written out:
    // the result is "" as soon as any one number failed.
    std::string result() const { return valid_ ? dumpCompact(doc_) : std::string(); }

private:
    // ordered_json keeps insertion order, so the order of the builder calls is the order on the
    // wire.
    Json doc_ = Json::object();
    bool valid_ = true;
};

// One "displayName bsdName type" line per non-null interface, each part filtered. The interface
// whose bsdName equals interfaceID gets the marker suffix. The marker contains none of the four
// removed characters, so the array is safe to store with raw().
Json interfaceTexts(const MiscItem& misc) {
    Json array = Json::array();
    for (const auto& ni : misc.networkInterfaceList) {
        if (!ni) continue;
        std::string line = ReportDocuments::optimizeJSONString(ni->displayName) + " " +
                           ReportDocuments::optimizeJSONString(ni->bsdName) + " " +
                           ReportDocuments::optimizeJSONString(ni->type);
        if (ni->bsdName == misc.interfaceID) line += " (wybrany do testu)";
        array.push_back(std::move(line));
    }
    return array;
}

}  // namespace

// For example, "a/b+c&d\e" becomes "abcde". Reserving the input size is enough, because the output
// is never longer than the input.
std::string ReportDocuments::optimizeJSONString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Removing each of the four characters in turn equals dropping all four
    // in one pass: no removal can create another.
    for (char c : text)
        if (c != '+' && c != '\\' && c != '/' && c != '&') out.push_back(c);
    return out;
}

std::string ReportDocuments::serversListToJsonArray() {
    return serversListToJsonArray(ProgramGlobalVars::sharedInstance());
}

std::string ReportDocuments::serversListToJsonArray(const ProgramGlobalVars& vars) {
    // count is min(taskMaxServers, max(pool size, 256)), and 0 when taskMaxServers is 0 or
    // negative. With a pool of 3 and taskMaxServers 8, the limit is 256 and the count is 8. With a
    // pool of 300 and taskMaxServers 1000, the count is 300.
    const std::int32_t maxServers = vars.taskMaxServers.load();
    const std::size_t limit = std::max(vars.serversToTest.read([](const auto& s) { return s.size(); }),
                                       kMinListedStreams);
    const std::size_t count =
        maxServers > 0 ? std::min(static_cast<std::size_t>(maxServers), limit) : std::size_t{0};

    std::vector<ApiServerItemPtr> listed;
    for (std::size_t i = 0; i < count; ++i) {
        // A null record for a stream is skipped, so it adds nothing to the list.
        ApiServerItemPtr server = vars.getTestServer(static_cast<std::int32_t>(i));
        if (!server) continue;
        // The same record, not an equal one: two catalogue entries with one id stay two.
        if (std::find(listed.begin(), listed.end(), server) == listed.end()) listed.push_back(std::move(server));
    }

    // Ids appear in order of their first stream. Streams yielding records A, B, A give
    // "[idA,idB]", and no records at all give "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (i > 0) out += ",";
        out += std::to_string(listed[i]->serverID);
    }
    return out + "]";
}

std::string ReportDocuments::miscToJsonString() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    const bool dual = vars.taskDual.load();
    // The local shared_ptr keeps the record alive for the whole serialization, even if appMisc is
    // replaced meanwhile.
    if (std::shared_ptr<MiscItem> misc = vars.appMisc) return miscToJsonString(*misc, dual);
    return miscToJsonString(MiscItem(), dual);
}

// Keys are the service's numeric codes and are not in numeric order ("50" sits between "27" and
// "29"). Because order follows the calls, moving a line changes the document sent.
std::string ReportDocuments::miscToJsonString(const MiscItem& m, bool taskDual) {
    try {
        DocumentBuilder b;
        b.text("0", m.interfaceID);
        b.integer("1", m.interfaceSpeed);
        b.integer("3", m.interfaceType);
        // In dual mode the second-interface members come right after "3"; otherwise they are
        // absent rather than zero.
        if (taskDual) {
            b.integer("1b", m.interfaceSpeedSecond);
            b.integer("3b", m.interfaceTypeSecond);
        }
        b.integer("4", m.arpDynamicCount);
        b.number("5", m.interfaceDownlinkScore3);
        b.number("6", m.interfaceUplinkScore4);
        b.number("7", m.avgCpuUsagePretest);
        b.number("8", m.avgCpuUsageDownload);
        b.number("9", m.avgCpuUsageUpload);
        b.integer("10", m.vpnActive);
        b.texts("12", m.processList);
        // The interface lines go in through raw(), because interfaceTexts has already filtered
        // their parts.
        b.raw("13", interfaceTexts(m));
        b.texts("14", m.securityList);
        b.texts("15", m.traceRouteList);
        b.text("16", m.netAdapterType);
        b.text("17", m.netAdapterModel);
        b.text("18", m.netAdapterDescription);
        b.text("19", m.netAdapterDuplex);
        b.integer("20", m.netAdapterFullDuplex);
        b.text("21", m.netAdapterDriverVersion);
        b.text("22", m.netAdapterDriverDate);
        b.integer("23", m.netAdapterSpeed);
        b.text("24", m.wifiInfoType);
        b.integer("25", m.wifiInfoChannel);
        b.integer("26", m.wifiInfoRSSI);
        b.integer("27", m.wifiInfoSpeed);
        b.integer("50", m.wifiInfoSignalQuality);
        b.integer("29", m.wifiInfoSNR);
        b.text("30", m.configCpuName);
        b.number("31", m.configRamSize);
        b.text("32", m.configDiskModel);
        b.integer("33", m.configDiskRPM);
        b.text("34", m.osName);
        b.text("35", m.osBuild);
        b.text("36", m.osArchitecture);
        b.text("37", m.VPNInterfaceInfo);
        b.number("38", m.downloadSegmentsResent);
        b.number("39", m.uploadSegmentsResent);
        b.text("40", m.arpData);
        b.integer("41", m.downloadThreads);
        b.integer("42", m.downloadBufferSize);
        b.integer("43", m.uploadThreads);
        b.integer("44", m.uploadBufferSize);
        b.number("45", m.bufferDelayDownload);
        b.number("46", m.bufferDelayUpload);
        b.text("47", m.appVersion);
        b.integer("48", m.tcpMss);
        b.integer("49", m.currentMtu);
        b.number("51", m.avgCpuUsageBeforeTest);
        b.integer("52", m.avgBackgroundTrafficUp);
        b.integer("53", m.avgBackgroundTrafficDown);
        b.integer("54", m.retransmissionsDown);
        b.integer("55", m.retransmissionsUp);
        b.boolean("57", m.isCustomServer);
        b.text("58", m.mainIpAddress);
        b.integer("61", m.firstHostIpVersion);
        b.integer("62", m.debug);
        b.boolean("64", m.virtualization);
        b.number("66", m.gatewayLatencyDownload);
        b.number("67", m.gatewayLatencyUpload);
        b.text("68", m.netAdapterDriverProvider);
        b.text("69", m.mainIpMask);
        b.boolean("70", m.mainIpDhcp);
        b.integer("78", m.timestamp);
        b.texts("79", m.serviceList);
        b.number("80", m.interfaceDownlinkScore1);
        b.number("81", m.interfaceUplinkScore1);
        b.number("82", m.interfaceDownlinkScore2);
        b.number("83", m.interfaceUplinkScore2);
        b.number("84", m.interfaceDownlinkScore4);
        b.number("85", m.interfaceUplinkScore3);
        b.number("86", m.pretestDownload);
        b.number("87", m.pretestUpload);
        b.number("88", m.avgMemoryUsageBeforeTest);
        b.number("89", m.avgMemoryUsagePretest);
        b.number("90", m.avgMemoryUsageDownload);
        b.number("91", m.avgMemoryUsageUpload);
        b.boolean("101", m.powerStatus);
        b.text("appid", m.appID);
        b.boolean("correct_measurement", m.correctMeasurement);
        b.number("200", m.locationAltitude);
        b.number("201", m.locationSpeed);
        b.number("202", m.locationCourse);
        b.boolean("policy_accepted", m.policyAccepted);
        return b.result();
    } catch (const std::exception&) {
        return "";
    }
}

std::string ReportDocuments::customToJsonString() {
    // A missing appCustom gives the document of a default CustomItem, not "".
    if (std::shared_ptr<CustomItem> custom = ProgramGlobalVars::sharedInstance().appCustom)
        return customToJsonString(*custom);
    return customToJsonString(CustomItem());
}

std::string ReportDocuments::customToJsonString(const CustomItem& c) {
    try {
        DocumentBuilder b;
        b.integer("max_servers", c.maxServers);
        b.integer("custom_server", c.customServer);
        // The only text member; it is filtered like every other text.
        b.text("servers", c.servers);
        b.integer("dual", c.dual);
        b.integer("dual_speed", c.dualSpeed);
        b.integer("dual_download", c.dualDownload);
        b.integer("dual_upload", c.dualUpload);
        b.integer("sort", c.sort);
        return b.result();
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace ratemark
