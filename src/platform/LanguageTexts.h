#pragma once

#include <optional>
#include <string>

namespace ratemark::texts {

// Text of `key` in the table `table` ("LanguageTexts", "AsyncSocket") of language `lang`,
// read from <resources>/<lang>.lproj/<table>.json.
//  - a missing language folder or table gives std::nullopt (the caller shows nothing);
//  - a key missing from the table gives the key itself.
std::optional<std::string> lookup(const std::string& lang, const std::string& key,
                                  const std::string& table = "LanguageTexts");

// Process-wide current language for layers below the shared state (the socket's
// error texts). The shared state sets it from its `lang`.
void setCurrentLanguage(const std::string& lang);
std::string currentLanguage();

}  // namespace ratemark::texts
