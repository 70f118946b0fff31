#include "platform/LanguageTexts.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/BundleInfo.h"

namespace ratemark::texts {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Parsed tables, re-read whenever the file on disk changes (identity, size or
// modification time), so an edited table shows at the next lookup.
struct CachedTable {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::shared_ptr<const Table> table;  // null: the file is not a valid table
};

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, CachedTable>& cache() {
    static std::map<std::string, CachedTable> c;
    return c;
}

// A language or table name becomes part of a path; only plain names are allowed.
bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::shared_ptr<const Table> parseTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return nullptr;
    auto table = std::make_shared<Table>();
    for (const auto& [key, value] : doc.items()) {
        if (value.is_string()) table->emplace(key, value.get<std::string>());
    }
    return table;
}

// Null when the table file is missing, unreadable or not a JSON object.
std::shared_ptr<const Table> loadTable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

    std::lock_guard lock(cacheMutex());
    auto& entry = cache()[path];
    const bool fresh = entry.device == st.st_dev && entry.inode == st.st_ino &&
                       entry.size == st.st_size && entry.modified.tv_sec == st.st_mtim.tv_sec &&
                       entry.modified.tv_nsec == st.st_mtim.tv_nsec;
    if (!fresh) {
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        entry.size = st.st_size;
        entry.modified = st.st_mtim;
        entry.table = parseTable(path);
    }
    return entry.table;
}

std::mutex& languageMutex() {
    static std::mutex m;
    return m;
}
std::string& languageValue() {
    static std::string lang = bundle::preferredLocalization();
    return lang;
}

}  // namespace

std::optional<std::string> lookup(const std::string& lang, const std::string& key,
                                  const std::string& table) {
    if (!isPlainName(lang) || !isPlainName(table)) return std::nullopt;
    const auto path = std::filesystem::path(bundle::resourceDirectory()) / (lang + ".lproj") /
                      (table + ".json");
    auto texts = loadTable(path.string());
    if (!texts) return std::nullopt;
    if (auto it = texts->find(key); it != texts->end()) return it->second;
    return key;
}

void setCurrentLanguage(const std::string& lang) {
    std::lock_guard lock(languageMutex());
    languageValue() = lang;
}

std::string currentLanguage() {
    std::lock_guard lock(languageMutex());
    return languageValue();
}

}  // namespace ratemark::texts
