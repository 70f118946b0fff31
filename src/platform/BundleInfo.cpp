/*
 * Answers build-time and environment questions: the version and identifier set by the build (with
 * fallbacks when the build defines none), the interface language picked from the locale variables,
 * and the resource folder found by probing candidates. Language and folder lookups read the
 * environment on every call, so a changed variable counts from the next call. The language and
 * folder lookups try an ordered list of sources and end on a fixed default, so they never return
 * an empty string.
 */
#include "platform/BundleInfo.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#ifndef RATEMARK_VERSION
#define RATEMARK_VERSION "0.0.0"
#endif
#ifndef RATEMARK_BUNDLE_ID
#define RATEMARK_BUNDLE_ID "org.norvale.ratemark"
#endif
#ifndef RATEMARK_BUILD_RESOURCE_DIR
#define RATEMARK_BUILD_RESOURCE_DIR ""
#endif
#ifndef RATEMARK_INSTALL_RESOURCE_DIR
#define RATEMARK_INSTALL_RESOURCE_DIR "/usr/local/share/ratemark"
#endif

namespace ratemark::bundle {

namespace {

// "pl_PL.UTF-8", "en-GB", "pl@euro" → "pl" / "en"; anything else → "".
std::string providedLanguage(std::string_view locale) {
    // Cuts at the first territory, codeset, modifier or dash separator; with none, npos makes
    // substr keep the whole string, so "EN" alone gives "en".
    std::size_t end = locale.find_first_of("_.@-");
    std::string_view lang = locale.substr(0, end);
    std::string lower;
    // Goes through unsigned char so bytes above 127 never reach tolower as negative values.
    for (char c : lang) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // "de_DE" or an empty entry (as between "::") gives the empty string, which callers read as no
    // match.
    if (lower == "pl" || lower == "en") return lower;
    return {};
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; the empty check is
    // what skips an empty build-tree path.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string shortVersionString() { return RATEMARK_VERSION; }

std::string bundleIdentifier() { return RATEMARK_BUNDLE_ID; }

std::string preferredLocalization() {
    // The user's preference order; the first entry naming a language we ship wins.
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        // Entries are tried left to right: "de:pl:en" skips de and returns "pl".
        std::string_view rest(list);
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            if (auto lang = providedLanguage(rest.substr(0, colon)); !lang.empty()) return lang;
            // The last entry has no colon; without this break, remove_prefix(npos + 1) would wrap
            // to zero and the loop would never end.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Each variable holds one locale name; one naming an unshipped language passes the search on
    // to the next.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            if (auto lang = providedLanguage(value); !lang.empty()) return lang;
        }
    }
    // A machine whose locale names neither language (C, POSIX, de_DE, …) gets English.
    return "en";
}

std::string resourceDirectory() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("RATEMARK_RESOURCES"); env != nullptr && env[0] != '\0') {
        return env;
    }
    std::error_code ec;
    // Resolves the running binary, so /opt/rm/bin/ratemark looks in /opt/rm/share/ratemark once
    // lexically_normal drops "bin/.."; if the link can't be read, the next candidates are tried.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / ".." / "share" / "ratemark";
        if (isDirectory(beside)) return beside.lexically_normal().string();
    }
    // An empty build-tree path fails isDirectory; the install path is then returned without a
    // check.
    if (isDirectory(RATEMARK_BUILD_RESOURCE_DIR)) return RATEMARK_BUILD_RESOURCE_DIR;
    return RATEMARK_INSTALL_RESOURCE_DIR;
}

}  // namespace ratemark::bundle
