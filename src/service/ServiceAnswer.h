#pragma once

#include <optional>
#include <string>
#include <utility>

namespace ratemark {

// Why a service request gave no usable answer.
enum class ServiceFailure {
    none,
    timedOut,          // no complete answer within the request time-out
    connectionFailed,  // refused, reset, closed without an answer, name not resolved, ...
    httpStatus,        // an answer with a status other than 200
    notJson,           // a 200 answer that does not parse as JSON
    notObject,         // a 200 answer that is JSON but not an object
    noResultId,        // a result answer without a usable id
    internalError,     // the request could not be made at all
    notSent,           // the caller chose not to send it (the message says why)
};

// Either the service's answer or the reason there is none. The message is the
// text the user and the log see.
template <class T>
class ServiceAnswer {
  public:
    static ServiceAnswer ok(T value) {
        ServiceAnswer a;
        a.value_ = std::move(value);
        return a;
    }
    static ServiceAnswer failed(ServiceFailure failure, std::string message, long httpStatus = 0) {
        ServiceAnswer a;
        a.failure_ = failure;
        a.message_ = std::move(message);
        a.httpStatus_ = httpStatus;
        return a;
    }

    bool hasValue() const { return value_.has_value(); }
    explicit operator bool() const { return hasValue(); }
    // Throws std::bad_optional_access without one.
    const T& value() const { return value_.value(); }

    ServiceFailure failure() const { return failure_; }
    // Why there is no answer; "" with one.
    const std::string& message() const { return message_; }
    // The status of an httpStatus failure; 0 otherwise.
    long httpStatus() const { return httpStatus_; }

  private:
    ServiceAnswer() = default;
    std::optional<T> value_;
    ServiceFailure failure_ = ServiceFailure::none;
    std::string message_;
    long httpStatus_ = 0;
};

}  // namespace ratemark
