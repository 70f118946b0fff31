/*
 * Tests UserDefaults, a key-value store kept as a JSON object in one file. Reading an absent key
 * gives zero and touches nothing on disk, while writes create the folders and replace the file
 * without leaving other files beside it. A corrupt file reads as empty and is replaced on the next
 * write, and a failed write still keeps the value in memory. Two instances on one file, written
 * from six threads, keep every key, and standard() keeps its file under XDG_CONFIG_HOME.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "platform/StandardPaths.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file in `folder` other than the store itself: temp files must not pile up.
std::vector<std::string> strayFiles(const std::filesystem::path& folder, const std::string& keep) {
    // Lists every name except keep, so any temp file left behind by a write shows up.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    }
    return out;
}

TEST(UserDefaults, AbsentKeysReadZeroAndNothingIsCreatedByReading) {
    TempDir dir;
    UserDefaults store((dir / "sub" / "defaults.json").string());
    EXPECT_EQ(store.integerForKey("PrivacyPolicyShown"), 0);
    EXPECT_EQ(store.doubleForKey("LocationScreenTimestamp"), 0.0);
    // Reading did not create the sub folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

TEST(UserDefaults, ValuesSurviveIntoANewInstanceAndFileIsJson) {
    TempDir dir;
    const auto path = dir / "cfg" / "ratemark" / "defaults.json";
    {
        UserDefaults store(path.string());
        ASSERT_TRUE(store.setInteger("PrivacyPolicyShown", 1));
        ASSERT_TRUE(store.setInteger("LocationScreenShown", -7));
        ASSERT_TRUE(store.setDouble("LocationScreenTimestamp", 1765540000.25));
        // The second write to the same key replaces the first, so 2 is expected below.
        ASSERT_TRUE(store.setInteger("PrivacyPolicyShown", 2));  // overwrite
        EXPECT_TRUE(store.synchronize());
    }
    UserDefaults again(path.string());
    EXPECT_EQ(again.integerForKey("PrivacyPolicyShown"), 2);
    EXPECT_EQ(again.integerForKey("LocationScreenShown"), -7);
    EXPECT_DOUBLE_EQ(again.doubleForKey("LocationScreenTimestamp"), 1765540000.25);
    // A double key read as integer truncates like the desktop store.
    EXPECT_EQ(again.integerForKey("LocationScreenTimestamp"), 1765540000);

    auto doc = nlohmann::json::parse(readFile(path));
    EXPECT_EQ(doc["PrivacyPolicyShown"], 2);
    // The writes left only the store file in the folder.
    EXPECT_TRUE(strayFiles(path.parent_path(), "defaults.json").empty());
}

TEST(UserDefaults, CorruptFileReadsEmptyAndIsReplacedOnNextWrite) {
    // UserDefaults must treat each entry as an empty store. The last one is valid JSON whose
    // members have the wrong types, and they still read as 0.
    const std::vector<std::string> corrupt = {
        "",
        "{\"PrivacyPolicyShown\": 1",           // cut short
        "[1, 2, 3]",                             // not an object
        "\"PrivacyPolicyShown\"",
        std::string("\x00\xff\xfe garbage", 12),
        "{\"PrivacyPolicyShown\": \"yes\", \"LocationScreenShown\": null}",  // wrong member types
    };
    for (const auto& text : corrupt) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // Each case gets a fresh folder, so no case sees another's file.
        TempDir dir;
        const auto path = dir / "defaults.json";
        writeFile(path, text);
        UserDefaults store(path.string());
        EXPECT_EQ(store.integerForKey("PrivacyPolicyShown"), 0);
        EXPECT_EQ(store.integerForKey("LocationScreenShown"), 0);

        ASSERT_TRUE(store.setInteger("LocationScreenShown", 1));
        // The file is parsed without exceptions, so a file still corrupt after the write fails
        // is_object instead of throwing.
        auto doc = nlohmann::json::parse(readFile(path), nullptr, false);
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc["LocationScreenShown"], 1);
        // A new instance sees the replaced file.
        EXPECT_EQ(UserDefaults(path.string()).integerForKey("LocationScreenShown"), 1);
    }
}

TEST(UserDefaults, UnwritableFolderFailsButKeepsTheValueForThisProcess) {
    TempDir dir;
    // A file sits where a folder is needed, so creating the store's folders fails.
    writeFile(dir / "blocker", "a file where a folder should be");
    UserDefaults store((dir / "blocker" / "ratemark" / "defaults.json").string());
    EXPECT_FALSE(store.setInteger("PrivacyPolicyShown", 1));
    EXPECT_FALSE(store.synchronize());
    // The written value is still read back from memory.
    EXPECT_EQ(store.integerForKey("PrivacyPolicyShown"), 1);
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    TempDir dir;
    const auto path = (dir / "defaults.json").string();
    UserDefaults shared(path);
    // Even-numbered threads write through shared and odd ones through second. Each write must
    // therefore merge with what the other instance has saved rather than overwrite it.
    UserDefaults second(path);  // another store on the same file
    constexpr int kThreads = 6;
    constexpr int kKeysPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            UserDefaults& store = (t % 2 == 0) ? shared : second;
            for (int k = 0; k < kKeysPerThread; ++k) {
                // Keys are unique per thread: thread 2, key 5 writes k2_5 = 2005.
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
                EXPECT_TRUE(store.setInteger(key, t * 1000 + k));
                EXPECT_EQ(store.integerForKey(key), t * 1000 + k);
            }
        });
    }
    for (auto& th : threads) th.join();

    // A fresh instance must find all 150 keys, from 6 threads times 25 keys.
    UserDefaults reader(path);
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
            EXPECT_EQ(reader.integerForKey(key), t * 1000 + k) << key;
        }
    }
    EXPECT_TRUE(strayFiles(dir.path(), "defaults.json").empty());
}

TEST(UserDefaults, StandardStoreLivesUnderConfigHome) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.str());
    UserDefaults& store = UserDefaults::standard();
    // The store file is ratemark/defaults.json under the config home.
    EXPECT_EQ(store.filePath(), (dir / "ratemark" / "defaults.json").string());
    ASSERT_TRUE(store.setInteger("PrivacyPolicyShown", 1));  // creates the folder
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "ratemark" / "defaults.json"));
}

}  // namespace
}  // namespace ratemark
