#pragma once

#include <map>
#include <mutex>
#include <string>

namespace ratemark {

// Small persistent key/value store standing in for the desktop's user defaults.
// Every write replaces the file atomically (temp file, fsync, rename), so a crash
// leaves the old or the new file, never half of one. A corrupt file reads as empty.
class UserDefaults {
public:
    // Store at $XDG_CONFIG_HOME/ratemark/defaults.json (~/.config when unset).
    static UserDefaults& standard();

    explicit UserDefaults(std::string filePath);

    // Absent or unreadable keys read as 0.
    long long integerForKey(const std::string& key);
    double doubleForKey(const std::string& key);

    // Each setter writes the file at once; false when the file could not be written.
    bool setInteger(const std::string& key, long long value);
    bool setDouble(const std::string& key, double value);

    // Kept for callers that flush explicitly; writes are already durable.
    bool synchronize();

    const std::string& filePath() const { return path_; }

private:
    void loadLocked();
    bool saveLocked();

    std::string path_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::map<std::string, double> values_;
};

}  // namespace ratemark
