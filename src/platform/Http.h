#pragma once

#include <string>

namespace ratemark::http {

struct Response {
    bool transportOk = false;  // a complete HTTP answer arrived
    long status = 0;           // HTTP status code, 0 without an answer
    std::string body;
    std::string error;  // transport error text when transportOk is false
    bool timedOut = false;  // the whole-request time-out ended it
};

// Synchronous POST of `body` to `url` with a whole-request time-out; certificate
// verification stays on. Sets no header of its own beyond what the transport needs
// (it only keeps the transport from adding "Expect: 100-continue"). Redirects are not
// followed; an answer body over 16 MiB fails the request. Only http and https URLs.
// A non-positive time-out is taken as 1 ms, never as "wait forever".
Response post(const std::string& url, const std::string& body, double timeoutSeconds);

}  // namespace ratemark::http
