#pragma once

#include <string>

namespace ratemark::paths {

// $HOME, or the password database's home when HOME is unset.
std::string homeDirectory();
// $XDG_CONFIG_HOME or ~/.config
std::string configHome();
// $XDG_DATA_HOME or ~/.local/share — the application-support folder.
std::string applicationSupportDirectory();
// XDG documents folder: $XDG_DOCUMENTS_DIR, the user-dirs.dirs entry, else ~/Documents.
std::string documentsDirectory();
// Creates the folder and its parents; false when it does not exist afterwards.
bool createDirectories(const std::string& path);

}  // namespace ratemark::paths
