#include "platform/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace ratemark::http {

namespace {

// A service answer is a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxBody = 16u * 1024u * 1024u;

struct Sink {
    std::string* body;
    bool overflow = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body->size() + bytes > kMaxBody) {
        sink->overflow = true;
        return 0;  // makes curl abort the transfer with a write error
    }
    sink->body->append(data, bytes);
    return bytes;
}

// curl_global_init is not thread-safe; every request runs it through here once.
bool ensureGlobalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Response post(const std::string& url, const std::string& body, double timeoutSeconds) {
    Response response;
    if (!ensureGlobalInit()) {
        response.error = "HTTP transport could not be initialised";
        return response;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        response.error = "HTTP transport could not be initialised";
        return response;
    }
    CURL* h = easy.get();

    // A zero time-out would mean "wait forever" to curl; a caller asking for none
    // or for a nonsensical one still gets a bounded request.
    long timeoutMs = 1;
    if (std::isfinite(timeoutSeconds) && timeoutSeconds > 0) {
        timeoutMs = static_cast<long>(std::ceil(std::min(timeoutSeconds, 86400.0) * 1000.0));
    }

    // Without this curl would add "Expect: 100-continue" to larger bodies (the result
    // documents) and stall up to a second waiting for the interim answer.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Expect:"));

    Sink sink{&response.body};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // signals would break in a threaded process
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        response.transportOk = true;
        return response;
    }
    // A half-received answer (time-out in the body) keeps status 0, so that a
    // caller testing only the status cannot take it for a complete 200.
    if (sink.overflow) {
        response.error = "response body larger than 16 MiB";
    } else {
        response.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc);
    }
    response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    response.body.clear();
    return response;
}

}  // namespace ratemark::http
