#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "CliExitStatus.h"

namespace ratemark {

class CertificationDataItem;
class CliOptions;
class CliView;

// `ratemark-cli --environment`: the environment check alone, then the verdict,
// the hint rows and the details text (or, with --json, the record's fields).
class CliEnvironment {
  public:
    CliEnvironment() = delete;

    // Runs the check on the calling thread (not the main queue) and prints the
    // outcome; returns the exit status.
    static CliExitStatus run(const CliOptions& options, CliView& view);

    // Every field of the record under its own name, plus the verdict.
    static nlohmann::json toJson(const CertificationDataItem& cdi);
    // The verdict, one line per hint row ("[ok]" / "[!!]") and the details text.
    static std::string verdictText(const CertificationDataItem& cdi);
};

}  // namespace ratemark
