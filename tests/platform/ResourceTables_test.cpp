/*
 * Checks the shipped pl and en tables in the source tree's resources folder. Both languages must
 * have the same keys, each with a non-empty string text, and every key the program looks up must
 * exist in LanguageTexts. The AsyncSocket table must hold exactly five English socket errors, each
 * translated in the Polish table. readTable reports a missing or unparsable file as a test failure
 * and returns an empty object, so the checks after it still run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ratemark {
namespace {

// The committed tables, read from the source tree so that a missing copy step
// cannot hide a broken file.
const std::filesystem::path kResources =
    std::filesystem::path(RATEMARK_SOURCE_DIR) / "resources";

// Uses EXPECT rather than ASSERT, so a bad file marks the test failed while the caller carries on
// with an empty object.
nlohmann::json readTable(const std::string& lang, const std::string& table) {
    std::ifstream in(kResources / (lang + ".lproj") / (table + ".json"), std::ios::binary);
    EXPECT_TRUE(in.good()) << lang << "/" << table;
    // With exceptions turned off, a parse error yields a discarded value, which is_object then
    // rejects.
    auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(doc.is_object()) << lang << "/" << table << " is not a JSON object";
    return doc.is_object() ? doc : nlohmann::json::object();
}

// Collects the keys into a set, so comparing two tables ignores their order.
std::set<std::string> keysOf(const nlohmann::json& table) {
    std::set<std::string> keys;
    for (const auto& [key, value] : table.items()) keys.insert(key);
    return keys;
}

// Every key the screens, the run and the start-up look up.
const std::vector<std::string> kKeysInUse = {
    "Testuj", "Wyniki", "Wybierz serwer", "Dla ISP", "Ratemark", "NaglowekTekst", "wersja",
    "ZamknijOkno", "MinimalizujOkno", "UstawieniaLog", "OtwieraSieNowaKarta", "Adres IP",
    "Operator", "Informacja", "ProblemPolaczenia", "LaczenieZSystememPomiarowym", "ProszeCzekac",
    "BrakAktywnychSerwerow", "WystapilBladPomiaru", "BadanieCzynnikowSrodowiskaOpis",
    "BadanieCzynnikowSrodowiskaPomiarowego", "CentralnaCzesc", "SprawdzPonownie",
    "SprawdzPonownieCzynnikiSrodowiskowe", "RozpocznijTest", "InformacjeSrodowiskoPomiarowe",
    "Polaczenie", "Kablowe", "WiFi", "Nieznane", "ObciazenieProcesora", "WykorzystanieLacza",
    "PolaczenieVPN", "Aktywne", "Nieaktywne", "PodlaczoneZasilanieAC", "WarunkiPoprawnegoPomiaru",
    "PomiarInformacja1", "PomiarInformacja2", "PomiarInformacja4", "PomiarInformacja5",
    "PomiarInformacja6", "PomiarInformacja7Txt1", "PomiarInformacja7Txt2", "PomiarInformacja8",
    "PomiarInformacja9Txt1", "PomiarInformacja9Txt2", "PomiarInformacja9Txt3",
    "PomiarInformacja9Txt4", "Powrot", "OkRozumiem", "PrzedTestem1", "PrzedTestem2",
    "PrzedTestem3", "PrzedTestem4", "PrzedTestem5", "PrzedTestem6", "PrzedTestem7",
    "SzacowaniePrzepustowosciLacza", "TrwaSzacowaniePrzepustowosciProszeCzekac",
    "TrwaPrzygotowywaniePomiaru", "TrwaPomiarPobierania", "TrwaPomiarWysylania",
    "TrwaFinalizowaniePomiaru", "ZakonczonoPomiarParametrowLacza", "MegabitowNaSekunde",
    "ZmierzonaPredkoscWysylaniaTo", "Opoznienia", "PredkoscPobierania", "PredkoscWysylania",
    "Ponownie", "PonownieWykonajPomiar", "PoTescie1", "PoTescie2", "PoTescie3", "PoTescieNieZapisano", "Moje wyniki",
    "Brak wynikow", "DataCzasWyniki", "TypPolaczeniaWyniki", "DownloadWyniki", "UploadWyniki",
    "PingWyniki", "WybierzPreferowanySerwer", "Automatycznie1", "Automatycznie2",
    "WieloplatformoweNarzedzia", "DarmoweDodawanie", "PolitykaPrywatnosci1",
    "PolitykaPrywatnosci2", "PolitykaPrywatnosci3", "PolitykaPrywatnosci4", "PolitykaPrywatnosci5",
    "DALEJ", "Lokalizacja1", "Lokalizacja2", "Lokalizacja3", "nie teraz", "Aktualizuj", "Pozniej",
    "DostepnaNowaWersja", "AktualizacjaNaglowek", "DostepnaNowaWersjaProgramu", "SprobujPonownie",
    "BladTestowaniaLacza",
    // the web-site button's key is the site address itself
    "https://www.norvale.example/",
};

TEST(ResourceTables, BothLanguagesHaveEveryKeyWithARealText) {
    for (const char* table : {"LanguageTexts", "AsyncSocket"}) {
        SCOPED_TRACE(table);
        auto pl = readTable("pl", table);
        auto en = readTable("en", table);
        // A key present in only one language fails here.
        EXPECT_EQ(keysOf(pl), keysOf(en));
        for (const auto* doc : {&pl, &en}) {
            for (const auto& [key, value] : doc->items()) {
                // ASSERT stops at the first value that is not a string, because get<std::string>
                // would throw on it.
                ASSERT_TRUE(value.is_string()) << key;
                EXPECT_FALSE(value.get<std::string>().empty()) << key;
            }
        }
    }
}

TEST(ResourceTables, KeysInUseArePresent) {
    auto pl = readTable("pl", "LanguageTexts");
    auto en = readTable("en", "LanguageTexts");
    for (const auto& key : kKeysInUse) {
        // Only presence is checked here; empty texts are caught by the first test.
        EXPECT_TRUE(pl.contains(key)) << "pl lacks \"" << key << "\"";
        EXPECT_TRUE(en.contains(key)) << "en lacks \"" << key << "\"";
    }
}

TEST(ResourceTables, SocketErrorTexts) {
    const std::pair<const char*, const char*> english[] = {
        {"AsyncSocketConnectTimeoutError", "Attempt to connect to host timed out"},
        {"AsyncSocketReadTimeoutError", "Read operation timed out"},
        {"AsyncSocketWriteTimeoutError", "Write operation timed out"},
        {"AsyncSocketReadMaxedOutError", "Read operation reached set maximum length"},
        {"AsyncSocketClosedError", "Socket closed by remote peer"},
    };
    auto en = readTable("en", "AsyncSocket");
    auto pl = readTable("pl", "AsyncSocket");
    // An equal size, together with the five keys checked below, means the table has no extra
    // entries.
    EXPECT_EQ(en.size(), std::size(english));
    for (const auto& [key, text] : english) {
        EXPECT_EQ(en.value(key, ""), text);
        // A missing Polish key reads as "" and passes this line; the first test's key comparison
        // catches that case instead.
        EXPECT_NE(pl.value(key, ""), text) << key << " is not translated";
    }
}

}  // namespace
}  // namespace ratemark
