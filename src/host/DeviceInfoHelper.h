#pragma once

#include <string>

namespace ratemark {

// Facts about the host, its network and the user's texts, as class-level operations.
class DeviceInfoHelper {
public:
    DeviceInfoHelper() = delete;

    // --- localised texts and debug marker (DeviceInfoHelperTexts.cpp) ---
    // Text of `key` in the shared state's language; the key itself when the table lacks it,
    // "" when the language has no table.
    static std::string getLanguageText(const std::string& key);
    // The same key in the other language ("pl" when lang is "en", else "en").
    static std::string getLanguageText(const std::string& key, bool reversed);
    // "debug_mode.txt" exists in the user's documents folder.
    static bool debugModeFileExists();

    // --- host environment (other DeviceInfoHelper*.cpp files) ---
};

}  // namespace ratemark
