#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ratemark {

class InitDataItem;
class ResultStatusDataItem;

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

    // Opens a service session. nullptr on a transport error, a time-out or any
    // status but 200; a 200 answer that is not a JSON object gives an empty record.
    static std::shared_ptr<InitDataItem> postInit();

    struct ResultSubmission {
        std::shared_ptr<ResultStatusDataItem> status;  // the 200 answer; nullptr without one
        std::string failure;  // why no result id came back, for the user and the log; "" on success
        bool submitted() const { return failure.empty(); }
    };

    // Submits one measurement; absent texts are sent and hashed as "".
    // The key only enters the checksum and is never sent.
    static ResultSubmission postResult(
        const std::optional<std::string>& session, std::int32_t latency, std::int32_t jitter,
        std::int32_t download, std::int32_t upload, const std::optional<std::string>& server,
        double longitude, double latitude, double accuracy, const std::optional<std::string>& misc,
        const std::optional<std::string>& custom, const std::optional<std::string>& key);

    // MD5 over "mresult" and every submitted value plus the key, without separators.
    static std::string getChecksumForData(
        const std::optional<std::string>& session, std::int32_t latency, std::int32_t jitter,
        std::int32_t download, std::int32_t upload, const std::optional<std::string>& server,
        std::int32_t coordinatesMode, double longitude, double latitude, double accuracy,
        const std::optional<std::string>& misc, const std::optional<std::string>& custom,
        const std::optional<std::string>& key);

    // 100 when a location is given (latitude not 91 and longitude not 181), else 0.
    static std::int32_t coordinatesMode(double longitude, double latitude);

    // The form body of the result request, exactly as sent.
    static std::string resultBody(const std::optional<std::string>& session, std::int32_t latency,
                                  std::int32_t jitter, std::int32_t download, std::int32_t upload,
                                  const std::optional<std::string>& server, double longitude,
                                  double latitude, double accuracy,
                                  const std::optional<std::string>& misc,
                                  const std::optional<std::string>& custom,
                                  const std::optional<std::string>& key);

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
