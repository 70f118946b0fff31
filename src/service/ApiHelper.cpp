/*
 * Talks to the measurement service over HTTP POST with form-style bodies. send() performs every
 * request and reduces transport, status and parse problems to a ServiceFailure. postInit and
 * postResult wrap it and turn any exception into internalError. The result body and its MD5
 * checksum are built from the same fields in the same order, so the two must change together. The
 * base address comes from the environment or the compiled-in default, and the timeout is shared by
 * all threads through an atomic.
 */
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
#include "service/StringDigest.h"
#include "state/ProgramGlobalVars.h"

#ifndef RATEMARK_DEFAULT_API_URL
#error "RATEMARK_DEFAULT_API_URL must name the service's compiled-in base address"
#endif

namespace ratemark {

namespace {

// Read on every send, so setRequestTimeout affects only requests started after the store.
std::atomic<double> gRequestTimeout{10.0};

// Sends the body and reads the answer as a JSON object when the status is exactly 200.
ServiceAnswer<nlohmann::json> send(const std::string& body) {
    using Answer = ServiceAnswer<nlohmann::json>;
    // The address and timeout are read at each call, so an environment change is seen by the next
    // request.
    http::Response r = http::post(ApiHelper::API_URL(), body, ApiHelper::requestTimeout());
    if (!r.transportOk)
        return Answer::failed(
            r.timedOut ? ServiceFailure::timedOut : ServiceFailure::connectionFailed,
            "no answer from the service (" + r.error + ")");
    // Only exactly 200 counts; 204 or 201 is reported as an httpStatus failure carrying the code.
    if (r.status != 200)
        return Answer::failed(ServiceFailure::httpStatus,
                              "the service answered with HTTP status " + std::to_string(r.status),
                              r.status);
    // Parsing with exceptions disabled returns a discarded value on malformed text instead of
    // throwing.
    auto json = nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return Answer::failed(ServiceFailure::notJson, "the service's answer is not JSON");
    if (!json.is_object())
        return Answer::failed(ServiceFailure::notObject,
                              "the service's answer is not a JSON object");
    return Answer::ok(std::move(json));
}

}  // namespace

std::string ApiHelper::API_URL() {
    const char* env = std::getenv("RATEMARK_API_URL");
    // An empty RATEMARK_API_URL is treated like an unset one.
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

ServiceAnswer<std::shared_ptr<InitDataItem>> ApiHelper::postInit() {
    using Answer = ServiceAnswer<std::shared_ptr<InitDataItem>>;
    try {
        std::string body = "action=init";
        // The identifier goes into the body unencoded.
        body += "&app=" + ProgramGlobalVars::sharedInstance().appIdentifier.get();
        auto answer = send(body);
        if (!answer) return Answer::failed(answer.failure(), answer.message(), answer.httpStatus());
        // The init status member is not checked here, so callers must test status themselves.
        return Answer::ok(std::make_shared<InitDataItem>(answer.value()));
    } catch (const std::exception& e) {
        // Nothing may escape to the start-up sequence.
        return Answer::failed(ServiceFailure::internalError,
                              std::string("the init request failed: ") + e.what());
    }
}

std::int32_t ApiHelper::coordinatesMode(double longitude, double latitude) {
    // Example: latitude 52.2 with longitude 21.0 gives 100; latitude 91.0 or longitude 181.0 gives
    // 0.
    return (latitude != 91.0 && longitude != 181.0) ? 100 : 0;
}

// Concatenates "mresult", the body's values in body order and then key, with no separators. key
// takes part in the hash but is never sent, so the service can check the hash with its own copy.
std::string ApiHelper::getChecksumForData(const ResultSubmission& r) {
    std::string text = "mresult";
    text += parseEmptyString(r.session);
    text += cfmt::d(r.latency);
    text += cfmt::d(r.jitter);
    text += cfmt::d(r.download);
    text += cfmt::d(r.upload);
    text += parseEmptyString(r.server);
    text += "1";  // stands for the constant socket=1 field
    text += cfmt::f(r.longitude);
    text += cfmt::f(r.latitude);
    text += cfmt::f(r.accuracy);
    text += cfmt::d(coordinatesMode(r.longitude, r.latitude));
    text += parseEmptyString(r.misc);
    text += parseEmptyString(r.custom);
    text += parseEmptyString(r.key);
    return StringDigest::MD5(text);
}

std::string ApiHelper::resultBody(const ResultSubmission& r) {
    // Values go in unencoded: the service reads them that way, and the document
    // builders keep "&" and "+" out of the texts.
    std::string body = "action=mresult";
    body += "&session=" + parseEmptyString(r.session);
    body += "&latency=" + cfmt::d(r.latency);
    body += "&jitter=" + cfmt::d(r.jitter);
    body += "&download=" + cfmt::d(r.download);
    body += "&upload=" + cfmt::d(r.upload);
    body += "&server=" + parseEmptyString(r.server);
    body += "&socket=1";
    body += "&longitude=" + cfmt::f(r.longitude);
    body += "&latitude=" + cfmt::f(r.latitude);
    body += "&accuracy=" + cfmt::f(r.accuracy);
    body += "&coordinates_mode=" + cfmt::d(coordinatesMode(r.longitude, r.latitude));
    body += "&misc=" + parseEmptyString(r.misc);
    body += "&custom=" + parseEmptyString(r.custom);
    // The hash is computed from the same submission, so it always covers the values written above.
    body += "&hash=" + getChecksumForData(r);
    return body;
}

ApiHelper::ResultAnswer ApiHelper::postResult(const ResultSubmission& result) {
    try {
        auto answer = send(resultBody(result));
        if (!answer)
            return ResultAnswer::failed(answer.failure(), answer.message(), answer.httpStatus());
        ResultStatusDataItem status(answer.value());
        // Success needs a non-empty id; status and integrity play no part in the outcome.
        if (!status.hasResultId())
            return ResultAnswer::failed(ServiceFailure::noResultId,
                                        "the service's answer has no result id");
        return ResultAnswer::ok(std::move(status));
    } catch (const std::exception& e) {
        return ResultAnswer::failed(ServiceFailure::internalError,
                                    std::string("the submission failed: ") + e.what());
    }
}

std::string ApiHelper::getHostIPAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // An empty host, a resolver error or an empty list all give "" without calling freeaddrinfo.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return "";
    std::string out;
    char buf[INET6_ADDRSTRLEN] = {};
    const addrinfo* first = list;
    // Only the first entry the resolver returns is used, whichever family it has; a family other
    // than IPv4 or IPv6 gives "".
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
