#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/ResultStatusDataItem.h"
#include "service/ResultSubmission.h"
#include "service/ServiceAnswer.h"

namespace ratemark {

class InitDataItem;

// The client of the measurement service's HTTP API: the init and result
// requests and their small helpers. Stateless; every call builds its request
// from its arguments and the shared state's appIdentifier. The requests block
// the calling thread, so call them off the main queue.
class ApiHelper {
  public:
    ApiHelper() = delete;

    // Base address of the service: $RATEMARK_API_URL when set and not empty,
    // else the address compiled in for this deployment.
    static std::string API_URL();
    // Host part of API_URL() ("[v6]" loses its brackets); "" when it has none.
    static std::string API_HOST();

    // Opens a service session. The record of any 200 answer that is a JSON
    // object (its status is the caller's to judge), else why there is none.
    static ServiceAnswer<std::shared_ptr<InitDataItem>> postInit();

    // The service's answer when it stored the result (it has a result id), else why not.
    using ResultAnswer = ServiceAnswer<ResultStatusDataItem>;
    // Submits one measurement. Blocks for at most requestTimeout().
    static ResultAnswer postResult(const ResultSubmission& result);

    // MD5 over "mresult" and every submitted value plus the key, without separators.
    static std::string getChecksumForData(const ResultSubmission& result);

    // 100 when a location is given (latitude not 91 and longitude not 181), else 0.
    static std::int32_t coordinatesMode(double longitude, double latitude);

    // The form body of the result request, exactly as sent.
    static std::string resultBody(const ResultSubmission& result);

    static std::string parseEmptyString(const std::optional<std::string>& text) {
        return text.value_or(std::string());
    }

    // First address the resolver gives for `host`, as numeric text; "" on any failure.
    static std::string getHostIPAddress(const std::string& host);

    // Whole-request time-out of both requests, seconds (10.0). Tests shorten it.
    static double requestTimeout();
    static void setRequestTimeout(double seconds);
};

}  // namespace ratemark
