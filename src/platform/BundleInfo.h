#pragma once

#include <string>

namespace ratemark::bundle {

// Build-time version, e.g. "1.0.0".
std::string shortVersionString();
// "org.norvale.ratemark"
std::string bundleIdentifier();
// "pl" or "en" from LANGUAGE (a colon list), LC_ALL, LC_MESSAGES, LANG: the first entry that
// names one of them wins; "en" when none does (C, POSIX, unset, another language).
std::string preferredLocalization();
// Folder holding the *.lproj tables and data files: $RATEMARK_RESOURCES, else
// <exe dir>/../share/ratemark, else the build tree's and the install prefix's folder.
std::string resourceDirectory();

}  // namespace ratemark::bundle
