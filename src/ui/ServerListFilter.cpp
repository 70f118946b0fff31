/*
 * Implements the toolkit-free server search. Text is folded to upper-case ASCII through a table of
 * Latin-1 Supplement and Latin Extended-A ranges. buildList keeps the servers whose folded name or
 * city contains the folded query, after the automatic entry that it always puts first.
 * distanceText formats the distance column and leaves it blank for the automatic entry's -1.
 */
#include "ui/ServerListFilter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host/DeviceInfoHelper.h"
#include "platform/Utf8.h"
#include "records/ApiServerItem.h"

namespace ratemark::ui {

namespace {

// Latin letters with diacritics and their plain upper-case spelling.
struct Fold {
    // first and last bound an inclusive range of code points that all fold to ascii; the table is
    // scanned in order and the first range that matches wins.
    char32_t first;
    char32_t last;
    const char* ascii;
};

constexpr Fold kFolds[] = {
    // Latin-1 Supplement
    {0x00C0, 0x00C5, "A"},
    {0x00C6, 0x00C6, "AE"},
    {0x00C7, 0x00C7, "C"},
    {0x00C8, 0x00CB, "E"},
    {0x00CC, 0x00CF, "I"},
    {0x00D0, 0x00D0, "D"},
    {0x00D1, 0x00D1, "N"},
    {0x00D2, 0x00D6, "O"},
    {0x00D8, 0x00D8, "O"},
    {0x00D9, 0x00DC, "U"},
    {0x00DD, 0x00DD, "Y"},
    {0x00DE, 0x00DE, "TH"},
    {0x00DF, 0x00DF, "SS"},
    {0x00E0, 0x00E5, "A"},
    {0x00E6, 0x00E6, "AE"},
    {0x00E7, 0x00E7, "C"},
    {0x00E8, 0x00EB, "E"},
    {0x00EC, 0x00EF, "I"},
    {0x00F0, 0x00F0, "D"},
    {0x00F1, 0x00F1, "N"},
    {0x00F2, 0x00F6, "O"},
    {0x00F8, 0x00F8, "O"},
    {0x00F9, 0x00FC, "U"},
    {0x00FD, 0x00FD, "Y"},
    {0x00FE, 0x00FE, "TH"},
    {0x00FF, 0x00FF, "Y"},
    // Latin Extended-A
    {0x0100, 0x0105, "A"},
    {0x0106, 0x010D, "C"},
    {0x010E, 0x0111, "D"},
    {0x0112, 0x011B, "E"},
    {0x011C, 0x0123, "G"},
    {0x0124, 0x0127, "H"},
    {0x0128, 0x0131, "I"},
    {0x0132, 0x0133, "IJ"},
    {0x0134, 0x0135, "J"},
    {0x0136, 0x0138, "K"},
    {0x0139, 0x0142, "L"},
    {0x0143, 0x014B, "N"},
    {0x014C, 0x0151, "O"},
    {0x0152, 0x0153, "OE"},
    {0x0154, 0x0159, "R"},
    {0x015A, 0x0161, "S"},
    {0x0162, 0x0167, "T"},
    {0x0168, 0x0173, "U"},
    {0x0174, 0x0175, "W"},
    {0x0176, 0x0178, "Y"},
    {0x0179, 0x017E, "Z"},
    {0x017F, 0x017F, "S"},
};

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

std::string ServerListFilter::foldForSearch(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // The loop has no other increment, so it depends on nextCodePoint to move i past the bytes
        // it reads.
        const char32_t cp = utf8::nextCodePoint(utf8, i);
        if (cp < 0x80) {
            const char c = static_cast<char>(cp);
            // ASCII letters are upper-cased by offset and everything else passes through
            // unchanged, so "lodz 2" becomes "LODZ 2".
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            continue;
        }
        // Combining accents (decomposed input) are simply dropped.
        if (cp >= 0x0300 && cp <= 0x036F) continue;
        // A code point outside every range, such as a Cyrillic letter, becomes a single '?'.
        const char* folded = "?";
        for (const Fold& f : kFolds) {
            if (cp >= f.first && cp <= f.last) {
                folded = f.ascii;
                break;
            }
        }
        out += folded;
    }
    return out;
}

ApiServerItemPtr ServerListFilter::automaticEntry(const std::string& name,
                                                  const std::string& city) {
    auto item = std::make_shared<ApiServerItem>();
    item->name = name;
    item->city = city;
    // -1 as both ID and distance marks the automatic choice; distanceText returns an empty string
    // for the negative distance.
    item->serverID = -1;
    item->distanceFromUserInKm = -1.0;
    return item;
}

ApiServerItemPtr ServerListFilter::automaticEntry() {
    return automaticEntry(DeviceInfoHelper::getLanguageText("Automatycznie1"),
                          DeviceInfoHelper::getLanguageText("Automatycznie2"));
}

std::vector<ApiServerItemPtr> ServerListFilter::buildList(
    const std::vector<ApiServerItemPtr>& servers, const std::string& searchText,
    const ApiServerItemPtr& automatic) {
    std::vector<ApiServerItemPtr> list;
    list.reserve(servers.size() + 1);
    // Added before any filtering, so it heads the list whatever the search text is.
    list.push_back(automatic);
    // The query is folded once, but each server's name and city are folded again on every call.
    const std::string search = foldForSearch(searchText);
    for (const auto& server : servers) {
        if (!server) continue;
        if (search.empty() || contains(foldForSearch(server->name), search) ||
            contains(foldForSearch(server->city), search)) {
            list.push_back(server);
        }
    }
    return list;
}

std::string ServerListFilter::distanceText(double km) {
    // Written as a negated >= so that NaN, which fails every comparison, also gives an empty
    // string, just as a negative distance does.
    if (!(km >= 0.0)) return {};
    // For example, 12.6 is written as "~13 km", since %.0f rounds to a whole number.
    char buffer[64];
    // "%.0f" writes no decimal point, so the process locale cannot change it.
    std::snprintf(buffer, sizeof buffer, "~%.0f km", km);
    return buffer;
}

}  // namespace ratemark::ui
