#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/StandardPaths.h"

namespace ratemark {

namespace {

// Reads the store; a missing, unreadable or corrupt file gives an empty map.
// Members that are not numbers (or booleans) are dropped.
std::map<std::string, double> readStore(const std::string& path) {
    std::map<std::string, double> values;
    std::ifstream in(path, std::ios::binary);
    if (!in) return values;
    std::ostringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return values;
    for (const auto& [key, value] : doc.items()) {
        if (value.is_number()) values[key] = value.get<double>();
        else if (value.is_boolean()) values[key] = value.get<bool>() ? 1.0 : 0.0;
    }
    return values;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Integral values are written as JSON integers so that the file reads naturally
// and an integer key survives a round trip through other tools.
nlohmann::json toJson(const std::map<std::string, double>& values) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15) {
            doc[key] = static_cast<long long>(value);
        } else if (std::isfinite(value)) {
            doc[key] = value;
        }
        // NaN and infinities have no JSON form; such a key reads back as absent (0).
    }
    return doc;
}

// Two stores on the same file in one process must not interleave their
// read-modify-write cycles, or one would drop the other's key.
std::mutex& fileMutex(const std::string& path) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::lock_guard lock(registryMutex);
    auto& slot = registry[path];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults store(
        (std::filesystem::path(paths::configHome()) / "ratemark" / "defaults.json").string());
    return store;
}

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {}

void UserDefaults::loadLocked() {
    if (loaded_) return;
    values_ = readStore(path_);
    loaded_ = true;
}

bool UserDefaults::saveLocked() {
    namespace fs = std::filesystem;
    const fs::path target(path_);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!paths::createDirectories(folder.string())) return false;

    const std::string data = toJson(values_).dump(2) + "\n";
    std::string tmpl = (folder / (target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmpl.c_str(), path_.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // The rename itself is durable only once the folder's entry is flushed.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

long long UserDefaults::integerForKey(const std::string& key) {
    double value = doubleForKey(key);
    // Out-of-range values would be undefined to convert; clamp them instead.
    if (!(value == value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<long long>::max();
    if (value <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(value);
}

double UserDefaults::doubleForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    return it == values_.end() ? 0.0 : it->second;
}

bool UserDefaults::setInteger(const std::string& key, long long value) {
    return setDouble(key, static_cast<double>(value));
}

bool UserDefaults::setDouble(const std::string& key, double value) {
    std::lock_guard lock(mutex_);
    std::lock_guard fileLock(fileMutex(path_));
    // Start from what is on disk so that another store on the same file loses
    // nothing it wrote since we loaded.
    values_ = readStore(path_);
    loaded_ = true;
    values_[key] = value;
    return saveLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    std::lock_guard fileLock(fileMutex(path_));
    loadLocked();
    auto onDisk = readStore(path_);
    if (onDisk == values_ && std::filesystem::exists(path_)) return true;
    return saveLocked();
}

}  // namespace ratemark
