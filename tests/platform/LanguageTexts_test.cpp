/*
 * Tests texts::lookup against a temporary resource folder laid out as <lang>.lproj/<table>.json;
 * the fixture writes it in SetUp and points RATEMARK_RESOURCES at it. A readable table holding the
 * key gives its text, and a readable table without a string value for the key gives the key
 * itself. An unreadable table, an unknown language or a path-like name gives nullopt. Tables are
 * read again after edits, and the current language is shared between threads.
 */
#include "platform/LanguageTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "platform/BundleInfo.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A resource folder with a small "pl" and "en" table, pointed to by RATEMARK_RESOURCES.
class LanguageTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pusty maps to an empty text, which must come back as "" and not as the key.
        write("pl.lproj/LanguageTexts.json", R"({"Testuj": "Testuj", "Wyniki": "Wyniki", "Pusty": ""})");
        // Liczba holds a number, to check how values that are not strings are handled.
        write("en.lproj/LanguageTexts.json", R"({"Testuj": "Test", "Liczba": 5})");
        write("en.lproj/AsyncSocket.json", R"({"AsyncSocketClosedError": "Socket closed by remote peer"})");
        std::filesystem::create_directories(dir_ / "de.lproj");  // folder without a table
    }

    void write(const std::string& relative, const std::string& text) {
        auto path = dir_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // trunc makes a rewrite replace the whole table, and binary keeps the bytes exactly as
        // given.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // dir_ is declared before env_, so the folder exists when the variable is set, and the
    // variable is restored before the folder goes.
    TempDir dir_;
    ScopedEnv env_{"RATEMARK_RESOURCES", dir_.str()};
};

TEST_F(LanguageTextsTest, Lookup) {
    struct Case {
        const char* lang;
        const char* key;
        const char* table;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"pl", "Testuj", "LanguageTexts", "Testuj"},
        {"en", "Testuj", "LanguageTexts", "Test"},
        {"pl", "Pusty", "LanguageTexts", ""},
        {"pl", "Wybierz serwer", "LanguageTexts", "Wybierz serwer"},  // missing key, spaces kept
        {"pl", "testuj", "LanguageTexts", "testuj"},                  // keys are case-sensitive
        {"en", "Liczba", "LanguageTexts", "Liczba"},                  // not a text: as if missing
        {"en", "AsyncSocketClosedError", "AsyncSocket", "Socket closed by remote peer"},
        {"pl", "AsyncSocketClosedError", "AsyncSocket", std::nullopt},  // no such table
        {"fr", "Testuj", "LanguageTexts", std::nullopt},                // no such language
        {"de", "Testuj", "LanguageTexts", std::nullopt},                // folder without table
        {"", "Testuj", "LanguageTexts", std::nullopt},
        {"../pl.lproj/..", "Testuj", "LanguageTexts", std::nullopt},   // never leaves the folder
        {"pl", "Testuj", "../en.lproj/LanguageTexts", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + "/" + c.table + ":" + c.key);
        // Without a third argument lookup reads LanguageTexts, which the later tests rely on.
        EXPECT_EQ(texts::lookup(c.lang, c.key, c.table), c.want);
    }
}

TEST_F(LanguageTextsTest, BrokenTableActsAsMissing) {
    // Four forms of a broken table, including an empty file.
    const char* broken[] = {"{\"Testuj\": \"Te", "[\"Testuj\"]", "", "\xff\xfe{}"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        write("pl.lproj/LanguageTexts.json", text);
        // The result is nullopt rather than the key, because the table itself is unusable.
        EXPECT_EQ(texts::lookup("pl", "Testuj"), std::nullopt);
    }
}

TEST_F(LanguageTextsTest, AnEditedTableIsReadAgain) {
    EXPECT_EQ(texts::lookup("pl", "Testuj"), "Testuj");
    write("pl.lproj/LanguageTexts.json", R"({"Testuj": "Sprawdź łącze"})");
    // The first lookup's result is not kept: the edit shows at once, and removing the file then
    // gives nullopt.
    EXPECT_EQ(texts::lookup("pl", "Testuj"), "Sprawdź łącze");
    std::filesystem::remove(dir_ / "pl.lproj" / "LanguageTexts.json");
    EXPECT_EQ(texts::lookup("pl", "Testuj"), std::nullopt);
}

TEST_F(LanguageTextsTest, CurrentLanguageIsSharedAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // The threads overwrite one another's setting. Each one checks only that what it
                // reads is one of the two languages and that lookup agrees with that language.
                texts::setCurrentLanguage((i + t) % 2 ? "pl" : "en");
                auto lang = texts::currentLanguage();
                ASSERT_TRUE(lang == "pl" || lang == "en");
                ASSERT_EQ(texts::lookup(lang, "Testuj"), lang == "pl" ? "Testuj" : "Test");
            }
        });
    }
    for (auto& th : threads) th.join();
    // Leaves pl set for whatever runs next.
    texts::setCurrentLanguage("pl");
    EXPECT_EQ(texts::currentLanguage(), "pl");
}

}  // namespace
}  // namespace ratemark
