#pragma once

#include <exception>
#include <string>

namespace ratemark {

// The one exception of the measurement: raised at a cancellation point of the
// run job and caught once at the job's top, which stops every stream and
// prober and shows the error screen.
class TestErrorException : public std::exception {
public:
    TestErrorException() = default;

    const char* what() const noexcept override { return "Test Error"; }
    std::string name() const { return "TEST_FORCE_STOP"; }
    std::string reason() const { return "Test Error"; }
};

}  // namespace ratemark
