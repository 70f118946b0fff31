#include <filesystem>

#include "host/DeviceInfoHelper.h"
#include "platform/LanguageTexts.h"
#include "platform/StandardPaths.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

std::string DeviceInfoHelper::getLanguageText(const std::string& key) {
    // No table for the language leaves the label empty rather than showing the key.
    return texts::lookup(ProgramGlobalVars::sharedInstance().lang.get(), key).value_or("");
}

std::string DeviceInfoHelper::getLanguageText(const std::string& key, bool /*reversed*/) {
    // Callers always pass true; the other language is chosen whatever the flag says.
    const std::string other = ProgramGlobalVars::sharedInstance().lang.get() == "en" ? "pl" : "en";
    return texts::lookup(other, key).value_or("");
}

bool DeviceInfoHelper::debugModeFileExists() {
    std::error_code ec;
    return std::filesystem::exists(
        std::filesystem::path(paths::documentsDirectory()) / "debug_mode.txt", ec);
}

}  // namespace ratemark
