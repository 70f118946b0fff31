#include "service/ApiHelper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

#include "platform/CFormat.h"
#include "platform/Http.h"
#include "records/InitDataItem.h"
#include "records/ResultStatusDataItem.h"
#include "service/StringDigest.h"
#include "state/ProgramGlobalVars.h"

#ifndef RATEMARK_DEFAULT_API_URL
#error "RATEMARK_DEFAULT_API_URL must name the service's compiled-in base address"
#endif

namespace ratemark {

namespace {

std::atomic<double> gRequestTimeout{10.0};

struct Answer {
    std::optional<nlohmann::json> json;  // nullopt when the request failed or the status was not 200
    std::string failure;                 // why there is no json; "" when there is
};

// Sends the body and reads the answer's JSON when the status is exactly 200. An
// unparseable 200 answer gives a discarded JSON value, which the records read as empty.
Answer send(const std::string& body) {
    http::Response r = http::post(ApiHelper::API_URL(), body, ApiHelper::requestTimeout());
    if (!r.transportOk) return {std::nullopt, "no answer from the service (" + r.error + ")"};
    if (r.status != 200) return {std::nullopt, "the service answered with HTTP status " + std::to_string(r.status)};
    return {nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false), ""};
}

}  // namespace

std::string ApiHelper::API_URL() {
    const char* env = std::getenv("RATEMARK_API_URL");
    if (env && *env) return env;
    return RATEMARK_DEFAULT_API_URL;
}

std::string ApiHelper::API_HOST() {
    std::string rest = API_URL();
    if (auto p = rest.find("://"); p != std::string::npos) rest = rest.substr(p + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        return close == std::string::npos ? "" : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find(':'));
}

double ApiHelper::requestTimeout() {
    return gRequestTimeout.load();
}

void ApiHelper::setRequestTimeout(double seconds) {
    gRequestTimeout.store(seconds);
}

std::shared_ptr<InitDataItem> ApiHelper::postInit() {
    try {
        std::string body = "action=init";
        body += "&app=" + ProgramGlobalVars::sharedInstance().appIdentifier.get();
        auto answer = send(body);
        if (!answer.json) return nullptr;
        return std::make_shared<InitDataItem>(*answer.json);
    } catch (const std::exception&) {
        // Nothing may escape to the start-up sequence; a failed init is a null answer.
        return nullptr;
    }
}

std::int32_t ApiHelper::coordinatesMode(double longitude, double latitude) {
    return (latitude != 91.0 && longitude != 181.0) ? 100 : 0;
}

std::string ApiHelper::getChecksumForData(
    const std::optional<std::string>& session, std::int32_t latency, std::int32_t jitter,
    std::int32_t download, std::int32_t upload, const std::optional<std::string>& server,
    std::int32_t coordinatesMode, double longitude, double latitude, double accuracy,
    const std::optional<std::string>& misc, const std::optional<std::string>& custom,
    const std::optional<std::string>& key) {
    std::string text = "mresult";
    text += parseEmptyString(session);
    text += cfmt::d(latency);
    text += cfmt::d(jitter);
    text += cfmt::d(download);
    text += cfmt::d(upload);
    text += parseEmptyString(server);
    text += "1";  // stands for the constant socket=1 field
    text += cfmt::f(longitude);
    text += cfmt::f(latitude);
    text += cfmt::f(accuracy);
    text += cfmt::d(coordinatesMode);
    text += parseEmptyString(misc);
    text += parseEmptyString(custom);
    text += parseEmptyString(key);
    return StringDigest::MD5(text);
}

std::string ApiHelper::resultBody(const std::optional<std::string>& session, std::int32_t latency,
                                  std::int32_t jitter, std::int32_t download, std::int32_t upload,
                                  const std::optional<std::string>& server, double longitude,
                                  double latitude, double accuracy,
                                  const std::optional<std::string>& misc,
                                  const std::optional<std::string>& custom,
                                  const std::optional<std::string>& key) {
    std::int32_t mode = coordinatesMode(longitude, latitude);
    std::string hash = getChecksumForData(session, latency, jitter, download, upload, server, mode,
                                          longitude, latitude, accuracy, misc, custom, key);
    // Values go in unencoded: the service reads them that way, and the document
    // builders keep "&" and "+" out of the texts.
    std::string body = "action=mresult";
    body += "&session=" + parseEmptyString(session);
    body += "&latency=" + cfmt::d(latency);
    body += "&jitter=" + cfmt::d(jitter);
    body += "&download=" + cfmt::d(download);
    body += "&upload=" + cfmt::d(upload);
    body += "&server=" + parseEmptyString(server);
    body += "&socket=1";
    body += "&longitude=" + cfmt::f(longitude);
    body += "&latitude=" + cfmt::f(latitude);
    body += "&accuracy=" + cfmt::f(accuracy);
    body += "&coordinates_mode=" + cfmt::d(mode);
    body += "&misc=" + parseEmptyString(misc);
    body += "&custom=" + parseEmptyString(custom);
    body += "&hash=" + hash;
    return body;
}

ApiHelper::ResultSubmission ApiHelper::postResult(
    const std::optional<std::string>& session, std::int32_t latency, std::int32_t jitter,
    std::int32_t download, std::int32_t upload, const std::optional<std::string>& server,
    double longitude, double latitude, double accuracy, const std::optional<std::string>& misc,
    const std::optional<std::string>& custom, const std::optional<std::string>& key) {
    ResultSubmission out;
    try {
        auto answer = send(resultBody(session, latency, jitter, download, upload, server, longitude,
                                      latitude, accuracy, misc, custom, key));
        if (!answer.json) {
            out.failure = std::move(answer.failure);
            return out;
        }
        out.status = std::make_shared<ResultStatusDataItem>(*answer.json);
        if (answer.json->is_discarded())
            out.failure = "the service's answer is not JSON";
        else if (!answer.json->is_object())
            out.failure = "the service's answer is not a JSON object";
        else if (!out.status->hasResultId())
            out.failure = "the service's answer has no result id";
    } catch (const std::exception& e) {
        out.status = nullptr;
        out.failure = std::string("the submission failed: ") + e.what();
    }
    return out;
}

std::string ApiHelper::getHostIPAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return "";
    std::string out;
    char buf[INET6_ADDRSTRLEN] = {};
    const addrinfo* first = list;
    if (first->ai_family == AF_INET && first->ai_addr) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(first->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) out = buf;
    } else if (first->ai_family == AF_INET6 && first->ai_addr) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(first->ai_addr);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf)) out = buf;
    }
    ::freeaddrinfo(list);
    return out;
}

}  // namespace ratemark
