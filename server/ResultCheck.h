#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FormBody.h"

namespace ratemark::server {

// Checks the fields of an "action=mresult" form and rebuilds the text its
// checksum covers. Written apart from the client's code on purpose: the two
// must agree only through the wire format.
class ResultCheck {
  public:
    struct Outcome {
        std::string error;           // empty = every field well formed
        std::string checksumPrefix;  // checksum text without the key (valid only without error)
        std::string hash;            // the submitted checksum
    };

    static Outcome check(const FormBody& form);

    // "%d" / "%ld" and "%f" as C writes them, never localised.
    static std::string formatInt(std::int64_t value);
    static std::string formatFixed(double value);

    // Canonical "%d" text within [min, max]; nothing otherwise.
    static std::optional<std::int64_t> parseInt(std::string_view text, std::int64_t min,
                                                std::int64_t max);
    // Canonical "%f" text of a finite number; nothing otherwise.
    static std::optional<double> parseFixed(std::string_view text);
    // Empty text, or a JSON object nested at most 32 deep.
    static bool isObjectDocument(std::string_view text);
    static bool isLowerHex32(std::string_view text);
};

}  // namespace ratemark::server
