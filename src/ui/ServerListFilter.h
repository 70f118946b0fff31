#pragma once

#include <string>
#include <vector>

#include "state/ProgramGlobalVars.h"

namespace ratemark::ui {

// The server-choice list and its search, free of any toolkit: the automatic
// entry first, then the servers whose name or city contains the search text.
// Comparison is on upper-cased text folded to plain ASCII, so "lodz" finds
// "Łódź" and a lower-case query finds a name written in capitals.
class ServerListFilter {
  public:
    ServerListFilter() = delete;

    // Upper case, then plain ASCII: Latin letters lose their diacritics
    // ("ł" -> "L", "ß" -> "SS"), combining marks are dropped, anything else
    // (and malformed UTF-8) becomes '?'.
    static std::string foldForSearch(const std::string& utf8);

    // The automatic choice: serverID -1, distance -1, the given name and city.
    static ApiServerItemPtr automaticEntry(const std::string& name, const std::string& city);
    // The same with the looked-up texts "Automatycznie1" and "Automatycznie2".
    static ApiServerItemPtr automaticEntry();

    // The automatic entry, then each server of `servers` in order whose folded
    // name or city contains the folded `searchText` (all when it is empty).
    static std::vector<ApiServerItemPtr> buildList(const std::vector<ApiServerItemPtr>& servers,
                                                   const std::string& searchText,
                                                   const ApiServerItemPtr& automatic);

    // "~%.0f km" for a distance of 0 or more; "" for a negative one.
    static std::string distanceText(double km);
};

}  // namespace ratemark::ui
