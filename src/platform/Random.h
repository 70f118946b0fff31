#pragma once

#include <cstdint>

namespace ratemark::rnd {

// Uniform 32-bit value from the kernel's random source (getrandom).
std::uint32_t random32();
// Uniform value in [0, upperBound) without modulo bias; 0 when upperBound is 0.
std::uint32_t uniform(std::uint32_t upperBound);

}  // namespace ratemark::rnd
