#pragma once

#include <cstdint>
#include <string>

namespace ratemark::cfmt {

// C-style number formats that never follow the process locale
// (a desktop toolkit may have switched LC_NUMERIC to one with a decimal comma).
std::string d(std::int64_t value);                   // "%d" / "%ld"
std::string f(double value, int decimals = 6);      // "%f" / "%.2f"; nan / inf as printf writes them

}  // namespace ratemark::cfmt
