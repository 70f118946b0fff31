#include "platform/StandardPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace ratemark::paths {

namespace {

// XDG base variables count only when set to an absolute path; anything else
// is to be ignored, as if unset.
std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::string join(const std::string& base, const std::string& child) {
    return (std::filesystem::path(base) / child).string();
}

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Dokumenty" or an absolute path.
// Returns "" when the line is not that entry or its value is unusable.
std::string documentsFromUserDirsLine(const std::string& line, const std::string& home) {
    static const std::string kPrefix = "XDG_DOCUMENTS_DIR=";
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, kPrefix.size(), kPrefix) != 0) return {};
    std::string value = line.substr(start + kPrefix.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
        value.pop_back();
    }
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
        std::string rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/') return {};  // "$HOMEX" is not $HOME
        value = home + rest;
    }
    if (value.empty() || value.front() != '/') return {};
    // "$HOME/" alone means the home folder itself, which xdg-user-dirs uses to disable an entry.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

}  // namespace

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/";
}

std::string configHome() {
    std::string value = absoluteEnv("XDG_CONFIG_HOME");
    return value.empty() ? join(homeDirectory(), ".config") : value;
}

std::string applicationSupportDirectory() {
    std::string value = absoluteEnv("XDG_DATA_HOME");
    return value.empty() ? join(homeDirectory(), ".local/share") : value;
}

std::string documentsDirectory() {
    std::string value = absoluteEnv("XDG_DOCUMENTS_DIR");
    if (!value.empty()) return value;

    const std::string home = homeDirectory();
    std::ifstream in(join(configHome(), "user-dirs.dirs"));
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        if (auto entry = documentsFromUserDirsLine(line, home); !entry.empty()) found = entry;
    }
    // The shell file lets a later assignment win, so the last entry counts.
    if (!found.empty()) return found;
    return join(home, "Documents");
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

}  // namespace ratemark::paths
