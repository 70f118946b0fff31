/*
 * Checks DeviceInfoHelper's text lookup against the language stored in the shared
 * ProgramGlobalVars, including the reversed lookup, and the debug marker file found in the
 * documents folder named by XDG_DOCUMENTS_DIR. The fixture saves the shared language in SetUp and
 * restores it in TearDown, so a test that changes it does not affect later tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "host/DeviceInfoHelper.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Restores the shared state's language after each test.
class DeviceInfoHelperTextsTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ProgramGlobalVars::sharedInstance().lang.get(); }
    void TearDown() override { ProgramGlobalVars::sharedInstance().lang.set(saved_); }
    void setLang(const std::string& lang) { ProgramGlobalVars::sharedInstance().lang.set(lang); }

private:
    std::string saved_;
};

// These read the shipped tables: the suite runs with the resources of the build tree.
TEST_F(DeviceInfoHelperTextsTest, TextsFollowTheSharedLanguage) {
    // With the Polish table, a known key gives its text, a key whose text equals itself is
    // unchanged, and an unknown key comes back as the key.
    setLang("pl");
    EXPECT_EQ(DeviceInfoHelper::getLanguageText("Powrot"), "Powrót");
    EXPECT_EQ(DeviceInfoHelper::getLanguageText("Wybierz serwer"), "Wybierz serwer");
    EXPECT_EQ(DeviceInfoHelper::getLanguageText("Brak takiego klucza"), "Brak takiego klucza");
    setLang("en");
    EXPECT_EQ(DeviceInfoHelper::getLanguageText("Powrot"), "Back");
    EXPECT_EQ(DeviceInfoHelper::getLanguageText("Brak takiego klucza"), "Brak takiego klucza");
    // For a code with no table the lookup gives an empty string, not the key.
    setLang("de");  // no table: nothing to show
    EXPECT_EQ(DeviceInfoHelper::getLanguageText("Powrot"), "");
}

TEST_F(DeviceInfoHelperTextsTest, ReversedReadsTheOtherLanguage) {
    // The reversed lookup gives Polish only for "en"; every other code, even an empty one, gives
    // English.
    const std::pair<const char*, const char*> cases[] = {
        {"en", "Powrót"},  // English speaker: the Polish text
        {"pl", "Back"},
        {"de", "Back"},  // any other code reads English
        {"", "Back"},
    };
    for (const auto& [lang, want] : cases) {
        setLang(lang);
        EXPECT_EQ(DeviceInfoHelper::getLanguageText("Powrot", true), want) << lang;
        EXPECT_EQ(DeviceInfoHelper::getLanguageText("Powrot", false), want) << "flag ignored, " << lang;
    }
}

TEST_F(DeviceInfoHelperTextsTest, DebugModeFollowsTheMarkerFile) {
    TempDir dir;
    // The marker is looked up in the folder named by XDG_DOCUMENTS_DIR, pointed here at the
    // temporary folder.
    ScopedEnv docs("XDG_DOCUMENTS_DIR", dir.str());
    EXPECT_FALSE(DeviceInfoHelper::debugModeFileExists());
    std::ofstream(dir / "debug_mode.txt") << "";
    EXPECT_TRUE(DeviceInfoHelper::debugModeFileExists());
    std::filesystem::remove(dir / "debug_mode.txt");
    // A folder whose name differs only in case is not taken for the marker.
    std::filesystem::create_directory(dir / "Debug_Mode.txt");  // case counts
    EXPECT_FALSE(DeviceInfoHelper::debugModeFileExists());
}

}  // namespace
}  // namespace ratemark
