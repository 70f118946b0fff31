#pragma once

#include <chrono>

#include "platform/Clock.h"

namespace ratemark::testing {

// Steps the wall clock the program reads, as time sync or a user would, and
// steps it back at the end of the scope.
class ScopedWallClockStep {
public:
    explicit ScopedWallClockStep(std::chrono::milliseconds by) : by_(by) {
        clock::shiftWallClockForTesting(by_);
    }
    ~ScopedWallClockStep() { clock::shiftWallClockForTesting(-by_); }
    ScopedWallClockStep(const ScopedWallClockStep&) = delete;
    ScopedWallClockStep& operator=(const ScopedWallClockStep&) = delete;

private:
    std::chrono::milliseconds by_;
};

}  // namespace ratemark::testing
